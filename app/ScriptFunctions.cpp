#include "app/ScriptFunctions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/lua/LuaHeaders.h"
#include "libs/handle/UniqueDescriptor.h"

namespace {

// A string or a number as text; false for any other value, and for a text holding a zero
// byte, which no path can hold (using it cut short could name another file).
bool pathArgument(lua_State* L, int index, std::string* path) {
    int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    path->assign(text, length);
    return path->find('\0') == std::string::npos;
}

// What `rm -r` refuses as its operand: nothing, the root, and "." or ".." as last level.
bool refusedByRm(const std::string& path) {
    if (path.empty() || path.find_first_not_of('/') == std::string::npos) return true;
    std::string last = path.substr(0, path.find_last_not_of('/') + 1);
    last = last.substr(last.rfind('/') + 1);
    return last == "." || last == "..";
}

// A directory stream; closing it closes its descriptor too.
using DirectoryStream = std::unique_ptr<DIR, int (*)(DIR*)>;

// Opens the directory `name` in `parent` for reading, never through a link.
DirectoryStream openDirectory(int parent, const char* name) {
    handle::UniqueDescriptor fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    DirectoryStream dir(fd ? ::fdopendir(fd.get()) : nullptr, &::closedir);
    if (dir) fd.release();  // the stream has it now
    return dir;
}

// Removes `name` in `parent` as rm -r does: what is in a directory first, and an entry
// that can't be removed is left while the rest goes all the same. A link is removed
// itself, never followed.
void removeTree(int parent, const char* name) {
    struct stat info;
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlinkat(parent, name, 0);
        return;
    }
    if (DirectoryStream dir = openDirectory(parent, name)) {
        while (dirent* entry = ::readdir(dir.get())) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                removeTree(::dirfd(dir.get()), entry->d_name);
        }
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

int createDownloadDir(lua_State* L) {
    if (lua_gettop(L) != 0) return 0;
    std::string path = cocos2d::FileUtils::getInstance()->getWritablePath() + "tmpdir";
    if (!DirectoryStream(::opendir(path.c_str()), &::closedir)) ::mkdir(path.c_str(), 0777);
    lua_pushlstring(L, path.data(), path.size());
    return 1;
}

int deleteDownloadDir(lua_State* L) {
    if (lua_gettop(L) != 1) return 0;
    std::string path;
    if (!pathArgument(L, 1, &path) || refusedByRm(path)) return 0;
    // Trailing slashes would make the last level resolve through a link.
    path.erase(path.find_last_not_of('/') + 1);
    removeTree(AT_FDCWD, path.c_str());  // the outcome is not reported
    return 0;
}

int addSearchPath(lua_State* L) {
    if (lua_gettop(L) != 2) return 0;
    std::string path;
    if (!pathArgument(L, 1, &path)) return 0;
    bool front = lua_toboolean(L, 2);
    auto* files = cocos2d::FileUtils::getInstance();
    std::vector<std::string> paths = files->getSearchPaths();
    if (front)
        paths.insert(paths.begin(), path);
    else
        paths.push_back(path);
    files->setSearchPaths(paths);
    return 0;
}

}  // namespace

void registerScriptFunctions(lua_State* L) {
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_function(L, "createDownloadDir", createDownloadDir);
    tolua_function(L, "deleteDownloadDir", deleteDownloadDir);
    tolua_function(L, "addSearchPath", addSearchPath);
    tolua_endmodule(L);
}
