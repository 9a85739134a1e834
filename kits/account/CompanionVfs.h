#pragma once

#include <functional>
#include <memory>
#include <string>

struct sqlite3_vfs;
struct sqlite3_file;

namespace kits::account {

// SQLite's default file layer with one check added: before SQLite opens a database's
// companion file (its rollback journal, or its write-ahead log, and then the log's
// shared-memory file too), what lies at that name that is no regular file is set aside and
// said in one line, as at the store's own name. SQLite opens the journal to see whether it
// is hot, at start and before each transaction; on a FIFO there it would wait for good,
// and a link there would fail every start. The default layer's own open of a companion file
// follows no link and never waits (it fails on anything but a regular file), so that what is
// put there after the check fails one transaction instead of holding the host.
//
// Registered under a name of its own while the object lives; connections opened with
// name() must be closed before it goes.
class CompanionVfs {
public:
    using Say = std::function<void(const std::string&)>;

    explicit CompanionVfs(Say say);
    ~CompanionVfs();
    CompanionVfs(const CompanionVfs&) = delete;
    CompanionVfs& operator=(const CompanionVfs&) = delete;

    // For sqlite3_open_v2; nullptr (the default layer, unchecked) when it could not be
    // registered.
    const char* name() const;

private:
    static CompanionVfs& of(sqlite3_vfs* vfs);
    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags);

    Say say_;
    std::string name_;
    sqlite3_vfs* base_ = nullptr;
    std::unique_ptr<sqlite3_vfs> vfs_;
    bool registered_ = false;
};

}  // namespace kits::account
