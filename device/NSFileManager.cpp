#include "device/NSFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool removeEntry(int parent, const char* name);

// Empties the directory open at `fd` (taken over). Works relative to the open
// directory, so a directory swapped for a link meanwhile is never walked into.
bool removeContents(int fd) {
    DirHandle dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool complete = true;
    while (dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        complete = removeEntry(::dirfd(dir.get()), name) && complete;
    }
    return complete;
}

bool removeEntry(int parent, const char* name) {
    struct stat info;
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(info.st_mode)) return ::unlinkat(parent, name, 0) == 0;
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Replaced by a link or a file since it was looked at: that goes itself.
        if (errno == ELOOP || errno == ENOTDIR) return ::unlinkat(parent, name, 0) == 0;
        return false;
    }
    bool emptied = removeContents(fd);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 && emptied;
}

}  // namespace

NSFileManager& NSFileManager::defaultManager() {
    static NSFileManager manager;
    return manager;
}

bool NSFileManager::removeItemAtPath(const std::string& path) {
    if (path.empty()) return false;
    return removeEntry(AT_FDCWD, path.c_str());
}
