#include "kits/account/AccountStore.h"

#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "libs/setaside/SetAside.h"

namespace kits::account {

namespace {

constexpr int kSchemaVersion = 1;

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool createSchema(sqlite3* db) {
    if (exec(db,
             "BEGIN;"
             "CREATE TABLE accounts(name TEXT PRIMARY KEY NOT NULL, created INTEGER NOT NULL);"
             "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
             "PRAGMA user_version = 1;"
             "COMMIT;"))
        return true;
    exec(db, "ROLLBACK");
    return false;
}

// Runs a one-value query. A file that is not a database, or one with damaged pages,
// fails here with NOTADB or CORRUPT.
int queryValue(sqlite3* db, const char* sql, std::string& value) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            value = text ? reinterpret_cast<const char*>(text) : "";
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            value.clear();
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(statement);
    return rc;
}

bool compiles(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    sqlite3_finalize(statement);
    return rc == SQLITE_OK;
}

}  // namespace

AccountStore::AccountStore(const std::string& folder, Say say) : say_(std::move(say)) {
    if (folder.empty()) {
        say_("no home directory set; accounts are kept in memory until the host stops");
        openMemory();
        return;
    }
    const std::filesystem::path dir = folder;
    path_ = (dir / "accounts.sqlite3").string();
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        say_("cannot create " + dir.string() + " (" + error.message() +
             "); accounts are kept in memory until the host stops");
        openMemory();
        return;
    }

    std::string why;
    Open opened = openFile(why);
    if (opened == Open::newer) {
        // A later kit's accounts: theirs to read, so left exactly as they are.
        say_("store " + path_ + " is of a newer version (" + why +
             ") and is left as it is; accounts are kept in memory until the host stops");
        openMemory();
        return;
    }
    if (opened == Open::damaged) {
        std::string whyKept;
        const std::string aside = setaside::move(path_, &whyKept);
        if (aside.empty()) {
            say_("store " + path_ + " is damaged (" + why + ") and cannot be moved aside (" +
                 whyKept + "); accounts are kept in memory until the host stops");
            openMemory();
            return;
        }
        // A journal belongs to its database: left behind, it would be played into the
        // fresh one.
        for (const char* suffix : {"-journal", "-wal", "-shm"})
            std::filesystem::rename(path_ + suffix, aside + suffix, error);
        std::string whyFresh;
        if (openFile(whyFresh) == Open::ok) {
            say_("store " + path_ + " is damaged (" + why + "); moved it to " + aside +
                 " and started a fresh one");
            return;
        }
        say_("store " + path_ + " is damaged (" + why + "); moved it to " + aside +
             " but cannot create a fresh one (" + whyFresh +
             "); accounts are kept in memory until the host stops");
        openMemory();
        return;
    }
    if (opened == Open::failed) {
        say_("cannot open store " + path_ + " (" + why +
             "); accounts are kept in memory until the host stops");
        openMemory();
    }
}

AccountStore::~AccountStore() {
    sqlite3_close(db_);
}

AccountStore::Open AccountStore::openFile(std::string& why) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    if (rc != SQLITE_OK || sqlite3_db_readonly(db, "main") == 1) {
        why = rc != SQLITE_OK ? (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) : "read-only";
        sqlite3_close(db);
        return Open::failed;
    }
    sqlite3_busy_timeout(db, 2000);

    auto fail = [&](int code) {
        why = sqlite3_errmsg(db);
        const int primary = code & 0xff;
        sqlite3_close(db);
        return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ? Open::damaged
                                                                     : Open::failed;
    };
    std::string value;
    if ((rc = queryValue(db, "PRAGMA quick_check", value)) != SQLITE_OK) return fail(rc);
    if (value != "ok") {
        why = value;
        sqlite3_close(db);
        return Open::damaged;
    }
    if ((rc = queryValue(db, "PRAGMA user_version", value)) != SQLITE_OK) return fail(rc);
    const int version = std::atoi(value.c_str());
    if ((rc = queryValue(db, "SELECT count(*) FROM sqlite_schema", value)) != SQLITE_OK)
        return fail(rc);
    const bool empty = value == "0";

    if (version == 0 && empty) {
        if (!createSchema(db)) return fail(sqlite3_errcode(db));
    } else if (version > kSchemaVersion) {
        why = std::to_string(version);
        sqlite3_close(db);
        return Open::newer;
    } else if (version != kSchemaVersion ||
               !compiles(db, "SELECT name, created FROM accounts") ||
               !compiles(db, "SELECT key, value FROM settings")) {
        why = "not the account kit's tables";
        sqlite3_close(db);
        return Open::damaged;
    }
    // Rollback journal with FULL sync: a stop at any moment leaves the last commit.
    exec(db, "PRAGMA synchronous = FULL");
    db_ = db;
    return Open::ok;
}

void AccountStore::openMemory() {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) == SQLITE_OK && createSchema(db)) {
        db_ = db;
        return;
    }
    sqlite3_close(db);
    say_("cannot create an in-memory store; accounts are not kept");
}

std::optional<std::string> AccountStore::lastUser() const {
    if (!db_) return std::nullopt;
    sqlite3_stmt* statement = nullptr;
    std::optional<std::string> name;
    if (sqlite3_prepare_v2(db_, "SELECT value FROM settings WHERE key = 'last_user'", -1,
                           &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        if (text && *text) name = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
    return name;
}

bool AccountStore::recordLogin(const std::string& name) {
    if (!db_) return false;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* remember = nullptr;
    bool created = false;
    bool ok = exec(db_, "BEGIN IMMEDIATE") &&
              sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO accounts(name, created) VALUES(?, ?)",
                                 -1, &insert, nullptr) == SQLITE_OK &&
              sqlite3_bind_text(insert, 1, name.data(), static_cast<int>(name.size()),
                                SQLITE_TRANSIENT) == SQLITE_OK &&
              sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(std::time(nullptr))) ==
                  SQLITE_OK &&
              sqlite3_step(insert) == SQLITE_DONE;
    if (ok) {
        created = sqlite3_changes(db_) > 0;
        ok = sqlite3_prepare_v2(db_,
                                "INSERT OR REPLACE INTO settings(key, value) VALUES('last_user', ?)",
                                -1, &remember, nullptr) == SQLITE_OK &&
             sqlite3_bind_text(remember, 1, name.data(), static_cast<int>(name.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_step(remember) == SQLITE_DONE && exec(db_, "COMMIT");
    }
    if (!ok) say_("cannot save the login of " + name + " (" + sqlite3_errmsg(db_) + ")");
    sqlite3_finalize(insert);
    sqlite3_finalize(remember);
    if (!ok) {
        exec(db_, "ROLLBACK");
        return false;
    }
    return created;
}

}  // namespace kits::account
