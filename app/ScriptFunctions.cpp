#include "app/ScriptFunctions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/NSFileManager.h"
#include "engine/FileUtils.h"
#include "engine/lua/LuaHeaders.h"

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

int createDownloadDir(lua_State* L) {
    if (lua_gettop(L) != 0) return 0;
    std::string path = cocos2d::FileUtils::getInstance()->getWritablePath() + "tmpdir";
    ::mkdir(path.c_str(), 0777);  // there already, or can't be made: the path all the same
    lua_pushlstring(L, path.data(), path.size());
    return 1;
}

int deleteDownloadDir(lua_State* L) {
    if (lua_gettop(L) != 1) return 0;
    std::string path;
    if (!pathArgument(L, 1, &path) || refusedByRm(path)) return 0;
    // As rm -r: what can't be removed stays, the rest goes, links are never followed.
    NSFileManager::defaultManager().removeItemAtPath(path);  // the outcome is not reported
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
