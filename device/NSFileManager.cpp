#include "device/NSFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "libs/handle/UniqueDescriptor.h"
#include "libs/handle/UniqueHandle.h"

namespace {

using DirHandle = handle::UniqueHandle<DIR*, ::closedir>;

bool removeEntry(int parent, const char* name);

// Empties the open directory. Works relative to it, so a directory swapped for a link
// meanwhile is never walked into.
bool removeContents(handle::UniqueDescriptor fd) {
    DirHandle dir(::fdopendir(fd.get()));
    if (!dir) return false;
    fd.release();  // the directory stream owns it now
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
    handle::UniqueDescriptor fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // Replaced by a link or a file since it was looked at: that goes itself.
        if (errno == ELOOP || errno == ENOTDIR) return ::unlinkat(parent, name, 0) == 0;
        return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;  // unreadable, but it may be empty
    }
    bool emptied = removeContents(std::move(fd));
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 && emptied;
}

}  // namespace

NSFileManager& NSFileManager::defaultManager() {
    static NSFileManager manager;
    return manager;
}

bool NSFileManager::removeItemAtPath(const std::string& path) {
    // Trailing slashes would make the last level resolve through a link.
    std::string item = path.substr(0, path.find_last_not_of('/') + 1);
    if (item.empty()) return false;  // nothing, or the root
    return removeEntry(AT_FDCWD, item.c_str());
}

bool NSFileManager::removeItemAt(int directory, const char* name) { return removeEntry(directory, name); }
