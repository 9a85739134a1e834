#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kits/account/CompanionVfs.h"
#include "libs/handle/UniqueHandle.h"

struct sqlite3;

namespace kits::account {

// The account kit's accounts and last user, in SQLite at FOLDER/accounts.sqlite3. A damaged file is moved aside (".damaged",
// or "-2", "-3" ... after it when taken, so no damaged copy is lost) and replaced. A
// store of a newer version is left as it is; then, and when no file can be used, the
// store lives in memory until the host stops. A link, a FIFO or a device at the file's
// name is moved aside the same way and never followed, and so is what is no regular file
// at the names of its journal and the store's other companion files, at start and whenever
// SQLite opens one. Each problem is one line through `say`.
class AccountStore {
public:
    using Say = std::function<void(const std::string&)>;

    // An empty folder means no file: the store lives in memory.
    AccountStore(const std::string& folder, Say say);
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    std::optional<std::string> lastUser() const;

    struct Login {
        bool saved = false;          // the account and the last user are in the store
        std::optional<bool> isNew;   // the name was not in the store; empty when it could not be read
    };

    // Creates the account when new and makes it the last user, in one transaction.
    Login recordLogin(const std::string& name);

private:
    enum class Open { ok, damaged, newer, failed };

    Open openFile(std::string& why);
    void openMemory();

    static int closeDatabase(sqlite3* db);
    using Database = handle::UniqueHandle<sqlite3*, closeDatabase>;

    std::optional<bool> isNew(const std::string& name) const;

    Say say_;
    std::string path_;
    CompanionVfs vfs_;  // outlives the connection that uses it
    Database db_;
};

}  // namespace kits::account
