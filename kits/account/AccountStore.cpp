/*
 * Keeps accounts and the last user name in a SQLite database opened through the companion-checking
 * VFS, and falls back to an in-memory database when the file cannot be used. The constructor first
 * sets aside anything that is not a regular file at the store's names. openFile then sorts the
 * file into ok, damaged, newer or failed. A damaged store is moved aside with its journal files
 * and a fresh one is opened in its place; every other failure leads to openMemory. Only a
 * successful open moves a connection into db_. If even the memory database fails, db_ stays empty,
 * and lastUser and recordLogin report that nothing is kept.
 */
#include "kits/account/AccountStore.h"

#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "libs/setaside/SetAside.h"
#include "libs/storefile/StoreFile.h"

namespace kits::account {

namespace {

constexpr int kSchemaVersion = 1;

// The store's file and the files SQLite keeps beside it.
constexpr const char* kCompanions[] = {"", "-journal", "-wal", "-shm"};

using Statement = handle::UniqueHandle<sqlite3_stmt*, sqlite3_finalize>;

// No statement when `sql` does not compile; `*rc` tells why.
Statement prepare(sqlite3* db, const char* sql, int* rc = nullptr) {
    // The returned Statement may hold nothing; callers test it before use, and it finalizes the
    // statement when it goes out of scope.
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (rc) *rc = result;
    return Statement(statement);
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool createSchema(sqlite3* db) {
    // Tables and version are written in one transaction, so a failure leaves no half-made schema
    // that a later open would count as not empty.
    if (exec(db,
             "BEGIN;"
             "CREATE TABLE accounts(name TEXT PRIMARY KEY NOT NULL, created INTEGER NOT NULL);"
             "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
             "PRAGMA user_version = 1;"
             "COMMIT;"))
        return true;
    // Ends the transaction that the failed batch may have left open; without it the connection
    // stays inside BEGIN.
    exec(db, "ROLLBACK");
    return false;
}

// Runs a one-value query. A file that is not a database, or one with damaged pages,
// fails here with NOTADB or CORRUPT.
int queryValue(sqlite3* db, const char* sql, std::string& value) {
    int rc = SQLITE_OK;
    Statement statement = prepare(db, sql, &rc);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement.get(), 0);
        // A NULL column is read as the empty string. No row at all (DONE) also gives an empty
        // value with SQLITE_OK, so callers compare the text and not the code.
        value = text ? reinterpret_cast<const char*>(text) : "";
        return SQLITE_OK;
    }
    if (rc == SQLITE_DONE) {
        value.clear();
        return SQLITE_OK;
    }
    return rc;
}

bool bindName(const Statement& statement, const std::string& name) {
    // The explicit length binds every byte of the name, and SQLITE_TRANSIENT makes SQLite copy it,
    // so the string need not outlive the bind.
    return sqlite3_bind_text(statement.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

bool compiles(sqlite3* db, const char* sql) {
    int rc = SQLITE_OK;
    // Preparing alone checks that the tables and columns exist; the temporary statement is
    // finalized at once.
    prepare(db, sql, &rc);
    return rc == SQLITE_OK;
}

}  // namespace

// say_ is declared before vfs_, so the moved callback already exists when the VFS copies it.
AccountStore::AccountStore(const std::string& folder, Say say) : say_(std::move(say)), vfs_(say_) {
    if (folder.empty()) {
        say_("no home directory set; accounts are kept in memory until the host stops");
        openMemory();
        return;
    }
    const std::filesystem::path dir = folder;
    path_ = (dir / "accounts.sqlite3").string();
    std::error_code error;
    // The error_code overload reports failure in `error` instead of throwing.
    std::filesystem::create_directories(dir, error);
    if (error) {
        say_("cannot create " + dir.string() + " (" + error.message() +
             "); accounts are kept in memory until the host stops");
        openMemory();
        return;
    }

    // A link, a FIFO or a device in the store's place, or in its journal's, is set aside;
    // SQLite would follow the link and write into what it names, or wait on the FIFO.
    for (const char* suffix : kCompanions) storefile::setAsideUnlessRegular(path_ + suffix, say_);

    std::string why;
    // On Open::ok none of the branches below apply, and the file store stays quietly in use.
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
        // An empty name from setaside::move is treated as failure, with whyKept explaining it; the
        // damaged file then stays where it is.
        const std::string aside = setaside::move(path_, &whyKept);
        if (aside.empty()) {
            say_("store " + path_ + " is damaged (" + why + ") and cannot be moved aside (" +
                 whyKept + "); accounts are kept in memory until the host stops");
            openMemory();
            return;
        }
        // A journal belongs to its database: left behind, it would be played into the
        // fresh one.
        for (const char* suffix : kCompanions)
            if (*suffix) std::filesystem::rename(path_ + suffix, aside + suffix, error);
        std::string whyFresh;
        // path_ is free again, so this open creates a new file and writes the schema into it.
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

// A named static function, so it can serve as the Database handle's deleter template argument.
int AccountStore::closeDatabase(sqlite3* db) { return sqlite3_close(db); }

AccountStore::Open AccountStore::openFile(std::string& why) {
    sqlite3* opened = nullptr;
    // NOFOLLOW makes the open fail on a link at the store's name instead of writing through it.
    int rc = sqlite3_open_v2(path_.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                             vfs_.name());
    Database owner(opened);  // sqlite3_open_v2 may hand out a connection even when it fails
    sqlite3* db = owner.get();
    // A file that opens but only for reading counts as failed, since logins could not be written
    // to it.
    if (rc != SQLITE_OK || sqlite3_db_readonly(db, "main") == 1) {
        // With a connection, its message is more specific; without one, only the result code can
        // be described.
        why = rc != SQLITE_OK ? (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) : "read-only";
        return Open::failed;
    }
    // Waits up to 2000 ms for another connection's lock before a statement fails with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 2000);

    auto fail = [&](int code) {
        why = sqlite3_errmsg(db);
        // Extended codes keep the primary code in their low byte: SQLITE_CORRUPT_VTAB is 267, and
        // 267 & 0xff = 11, which is SQLITE_CORRUPT.
        const int primary = code & 0xff;
        return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ? Open::damaged
                                                                     : Open::failed;
    };
    std::string value;
    if ((rc = queryValue(db, "PRAGMA quick_check", value)) != SQLITE_OK) return fail(rc);
    // quick_check gives "ok" or the text of the first problem it found, which becomes the reason.
    if (value != "ok") {
        why = value;
        return Open::damaged;
    }
    if ((rc = queryValue(db, "PRAGMA user_version", value)) != SQLITE_OK) return fail(rc);
    const int version = std::atoi(value.c_str());
    if ((rc = queryValue(db, "SELECT count(*) FROM sqlite_schema", value)) != SQLITE_OK)
        return fail(rc);
    // No rows in sqlite_schema means the file has no tables, indexes or views: a new or
    // zero-length file.
    const bool empty = value == "0";

    // Only a file with version 0 and no schema gets the tables. Version 0 with tables, or version
    // 1 without both tables, is some other database and is treated as damaged, so it gets moved
    // aside.
    if (version == 0 && empty) {
        if (!createSchema(db)) return fail(sqlite3_errcode(db));
    } else if (version > kSchemaVersion) {
        why = std::to_string(version);
        return Open::newer;
    } else if (version != kSchemaVersion ||
               !compiles(db, "SELECT name, created FROM accounts") ||
               !compiles(db, "SELECT key, value FROM settings")) {
        why = "not the account kit's tables";
        return Open::damaged;
    }
    // Rollback journal with FULL sync: a stop at any moment leaves the last commit.
    exec(db, "PRAGMA synchronous = FULL");
    // On every earlier return, owner closes the connection; db_ changes only here.
    db_ = std::move(owner);
    return Open::ok;
}

// If this fails too, db_ stays empty: lastUser gives nothing and recordLogin reports an unsaved
// new account.
void AccountStore::openMemory() {
    sqlite3* opened = nullptr;
    int rc = sqlite3_open(":memory:", &opened);
    Database db(opened);
    if (rc == SQLITE_OK && createSchema(db.get())) {
        db_ = std::move(db);
        return;
    }
    say_("cannot create an in-memory store; accounts are not kept");
}

std::optional<std::string> AccountStore::lastUser() const {
    if (!db_) return std::nullopt;
    std::optional<std::string> name;
    Statement statement = prepare(db_.get(), "SELECT value FROM settings WHERE key = 'last_user'");
    if (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement.get(), 0);
        // An empty stored value counts as no last user.
        if (text && *text) name = reinterpret_cast<const char*>(text);
    }
    return name;
}

AccountStore::Login AccountStore::recordLogin(const std::string& name) {
    Login login;
    if (!db_) {
        login.isNew = true;  // nothing is kept, so no name is known
        return login;
    }
    sqlite3* db = db_.get();
    bool created = false;
    // IMMEDIATE takes the write lock up front, so a busy store fails here under the busy timeout,
    // before any row is written.
    bool ok = exec(db, "BEGIN IMMEDIATE");
    if (ok) {
        Statement insert = prepare(db, "INSERT OR IGNORE INTO accounts(name, created) VALUES(?, ?)");
        ok = insert && bindName(insert, name) &&
             sqlite3_bind_int64(insert.get(), 2, static_cast<sqlite3_int64>(std::time(nullptr))) == SQLITE_OK &&
             sqlite3_step(insert.get()) == SQLITE_DONE;
    }
    if (ok) {
        // INSERT OR IGNORE changes no row when the name already exists, so a count of 0 means a
        // known account and 1 a new one.
        created = sqlite3_changes(db) > 0;
        Statement remember = prepare(db, "INSERT OR REPLACE INTO settings(key, value) VALUES('last_user', ?)");
        ok = remember && bindName(remember, name) && sqlite3_step(remember.get()) == SQLITE_DONE &&
             exec(db, "COMMIT");
    }
    if (!ok) {
        say_("cannot save the login of " + name + " (" + sqlite3_errmsg(db) + ")");
        exec(db, "ROLLBACK");
        // The lookup runs after the rollback, outside any transaction; its result is empty when it
        // too fails.
        login.isNew = isNew(name);
        return login;
    }
    login.saved = true;
    login.isNew = created;
    return login;
}

std::optional<bool> AccountStore::isNew(const std::string& name) const {
    // Only called with db_ open. Any prepare, bind or step failure gives an empty result instead
    // of a guess.
    Statement known = prepare(db_.get(), "SELECT 1 FROM accounts WHERE name = ?");
    if (!known || !bindName(known, name)) return std::nullopt;
    const int rc = sqlite3_step(known.get());
    if (rc == SQLITE_ROW) return false;
    if (rc == SQLITE_DONE) return true;
    return std::nullopt;
}

}  // namespace kits::account
