#include "kits/account/CompanionVfs.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "libs/storefile/StoreFile.h"

namespace kits::account {

namespace {

constexpr int kCompanions = SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL;

using SystemOpen = int (*)(const char*, int, int);
SystemOpen s_systemOpen = nullptr;

bool isCompanionName(std::string_view path) {
    return path.ends_with("-journal") || path.ends_with("-wal") || path.ends_with("-shm");
}

// The default layer's open. A companion file is opened without following a link and
// without waiting, and only a regular file is kept: what is put there between the check
// before SQLite's open and the open itself fails that one open (SQLite reports it and the
// next open sets it aside) instead of holding the host.
int openCompanionSafely(const char* path, int flags, int mode) {
    if (!path || !isCompanionName(path)) return s_systemOpen(path, flags, mode);
    const int fd = s_systemOpen(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
    if (fd < 0) return fd;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENXIO;
        return -1;
    }
    if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Once a process: the default layer's system calls are shared by all its connections, and
// this process's only ones are the stores'.
void openCompanionsSafely(sqlite3_vfs* base) {
    static const bool installed = [base] {
        if (base->iVersion < 3 || !base->xGetSystemCall || !base->xSetSystemCall) return false;
        s_systemOpen = reinterpret_cast<SystemOpen>(base->xGetSystemCall(base, "open"));
        return s_systemOpen &&
               base->xSetSystemCall(base, "open", reinterpret_cast<sqlite3_syscall_ptr>(openCompanionSafely)) ==
                   SQLITE_OK;
    }();
    (void)installed;
}

}  // namespace

CompanionVfs::CompanionVfs(Say say) : say_(std::move(say)), base_(sqlite3_vfs_find(nullptr)) {
    if (!base_) return;
    openCompanionsSafely(base_);
    char unique[48];
    std::snprintf(unique, sizeof unique, "tolvo-companions-%p", static_cast<void*>(this));
    name_ = unique;
    vfs_ = std::make_unique<sqlite3_vfs>(*base_);
    sqlite3_vfs& vfs = *vfs_;
    // The default layer's own calls get the default layer: it keeps its state in it.
    vfs.iVersion = std::min(base_->iVersion, 2);
    vfs.pNext = nullptr;
    vfs.zName = name_.c_str();
    vfs.pAppData = this;
    vfs.xOpen = open;
    vfs.xDelete = [](sqlite3_vfs* v, const char* name, int syncDir) {
        sqlite3_vfs* base = of(v).base_;
        return base->xDelete(base, name, syncDir);
    };
    vfs.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* result) {
        sqlite3_vfs* base = of(v).base_;
        return base->xAccess(base, name, flags, result);
    };
    vfs.xFullPathname = [](sqlite3_vfs* v, const char* name, int size, char* out) {
        sqlite3_vfs* base = of(v).base_;
        return base->xFullPathname(base, name, size, out);
    };
    vfs.xDlOpen = [](sqlite3_vfs* v, const char* name) {
        sqlite3_vfs* base = of(v).base_;
        return base->xDlOpen(base, name);
    };
    vfs.xDlError = [](sqlite3_vfs* v, int size, char* out) {
        sqlite3_vfs* base = of(v).base_;
        base->xDlError(base, size, out);
    };
    vfs.xDlSym = [](sqlite3_vfs* v, void* library, const char* symbol) {
        sqlite3_vfs* base = of(v).base_;
        return base->xDlSym(base, library, symbol);
    };
    vfs.xDlClose = [](sqlite3_vfs* v, void* library) {
        sqlite3_vfs* base = of(v).base_;
        base->xDlClose(base, library);
    };
    vfs.xRandomness = [](sqlite3_vfs* v, int size, char* out) {
        sqlite3_vfs* base = of(v).base_;
        return base->xRandomness(base, size, out);
    };
    vfs.xSleep = [](sqlite3_vfs* v, int microseconds) {
        sqlite3_vfs* base = of(v).base_;
        return base->xSleep(base, microseconds);
    };
    vfs.xCurrentTime = [](sqlite3_vfs* v, double* now) {
        sqlite3_vfs* base = of(v).base_;
        return base->xCurrentTime(base, now);
    };
    vfs.xGetLastError = [](sqlite3_vfs* v, int size, char* out) {
        sqlite3_vfs* base = of(v).base_;
        return base->xGetLastError(base, size, out);
    };
    if (vfs.iVersion >= 2) {
        vfs.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* now) {
            sqlite3_vfs* base = of(v).base_;
            return base->xCurrentTimeInt64(base, now);
        };
    }
    // the system calls of the default layer are its own to change
    vfs.xSetSystemCall = nullptr;
    vfs.xGetSystemCall = nullptr;
    vfs.xNextSystemCall = nullptr;
    registered_ = sqlite3_vfs_register(vfs_.get(), 0) == SQLITE_OK;
}

CompanionVfs::~CompanionVfs() {
    if (registered_) sqlite3_vfs_unregister(vfs_.get());
}

const char* CompanionVfs::name() const { return registered_ ? name_.c_str() : nullptr; }

CompanionVfs& CompanionVfs::of(sqlite3_vfs* vfs) { return *static_cast<CompanionVfs*>(vfs->pAppData); }

int CompanionVfs::open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    CompanionVfs& self = of(vfs);
    if (name && (flags & kCompanions)) {
        storefile::setAsideUnlessRegular(name, self.say_);
        // The log's shared memory is opened by the default layer itself, once the log is.
        const std::string log = name;
        if ((flags & SQLITE_OPEN_WAL) && log.ends_with("-wal"))
            storefile::setAsideUnlessRegular(log.substr(0, log.size() - 4) + "-shm", self.say_);
    }
    return self.base_->xOpen(self.base_, name, file, flags, outFlags);
}

}  // namespace kits::account
