// "cc.AssetsManager": a wrong argument count or a failed conversion gives no result and
// leaves the manager as it was; no method raises a script error. A first argument that is
// not a live manager does the same, except for "getAssetsManagerLog" (the log does not
// depend on the object) and for "new" and "create" (the class is not read).
#include "update/AssetsManagerBinding.h"

#include <string>
#include <typeinfo>

#include "engine/lua/LuaBasicConversions.h"
#include "engine/lua/LuaHeaders.h"
#include "engine/lua/tolua_fix.h"
#include "update/AssetsManager.h"
#include "update/AssetsManagerLog.h"

using cocos2d::Ref;
using cocos2d::extension::AssetsManager;

namespace {

// The script type name that every method uses to find managers and to push them, and that the
// registration below declares.
const char kType[] = "cc.AssetsManager";

// Values hold the object's Ref pointer; the metatable says it is a manager.
AssetsManager* liveManager(lua_State* L) { return static_cast<AssetsManager*>(luaval_to_live_object(L, 1, kType)); }

// Index 1 holds the manager, or the class table for "new", so a call with no values at all gives
// -1.
int argumentCount(lua_State* L) { return lua_gettop(L) - 1; }

// Methods without arguments that push one string.
template <typename Get>
int pushString(lua_State* L, Get get) {
    AssetsManager* self = liveManager(L);
    if (!self || argumentCount(L) != 0) return 0;
    // Taken as a std::string so that getters returning a pointer and getters returning a string
    // share one path.
    std::string value = get(self);
    tolua_pushstring(L, value.c_str());
    return 1;
}

// Methods with one string argument and no result.
template <typename Set>
int setString(lua_State* L, Set set) {
    AssetsManager* self = liveManager(L);
    std::string value;
    // A wrong count and a failed conversion look the same to the script: nothing changes and
    // nothing is returned.
    if (!self || argumentCount(L) != 1 || !luaval_to_std_string(L, 2, &value, "cc.AssetsManager")) return 0;
    set(self, value.c_str());
    return 0;
}

int bindingNew(lua_State* L) {
    int count = argumentCount(L);
    // Zero to three strings, in the order package URL, version file URL, storage path; new() with
    // none gives a manager with everything empty.
    if (count < 0 || count > 3) return 0;
    std::string text[3];
    bool ok = true;
    // The conversion sits before the &&, so every argument is converted even after one fails; any
    // failure still returns nothing.
    for (int i = 0; i < count; ++i) ok = luaval_to_std_string(L, i + 2, &text[i], "cc.AssetsManager:new") && ok;
    if (!ok) return 0;
    // Arguments that were not passed go in as null, which the constructor reads as empty.
    auto* manager = new AssetsManager(count > 0 ? text[0].c_str() : nullptr, count > 1 ? text[1].c_str() : nullptr,
                                      count > 2 ? text[2].c_str() : nullptr);
    manager->autorelease();
    Ref* object = manager;
    toluafix_pushusertype_ccobject(L, static_cast<int>(object->_ID), &object->_luaID, object, kType);
    return 1;
}

int bindingSetStoragePath(lua_State* L) {
    return setString(L, [](AssetsManager* self, const char* value) { self->setStoragePath(value); });
}

int bindingGetAssetsManagerLog(lua_State* L) {
    if (argumentCount(L) != 0) return 0;
    AssetsManager* self = liveManager(L);
    // Called as AssetsManager:getAssetsManagerLog(), the class table sits at index 1 and is no
    // live manager, so the shared log is copied directly. Called with no values at all, the count
    // is -1 and nothing is pushed.
    std::string log = self ? self->getAssetsManagerLog() : cocos2d::extension::copyAssetsManagerLog();
    tolua_pushstring(L, log.c_str());
    return 1;
}

int bindingKeyOfVersion(lua_State* L) {
    return pushString(L, [](AssetsManager* self) { return self->keyOfVersion(); });
}

int bindingSetPackageUrl(lua_State* L) {
    return setString(L, [](AssetsManager* self, const char* value) { self->setPackageUrl(value); });
}

int bindingCheckUpdate(lua_State* L) {
    AssetsManager* self = liveManager(L);
    if (!self || argumentCount(L) != 0) return 0;
    // false is pushed both when no new version was found and when a run in progress refused the
    // check.
    tolua_pushboolean(L, self->checkUpdate());
    return 1;
}

int bindingKeyOfDownloadedVersion(lua_State* L) {
    return pushString(L, [](AssetsManager* self) { return self->keyOfDownloadedVersion(); });
}

int bindingGetStoragePath(lua_State* L) {
    return pushString(L, [](AssetsManager* self) { return std::string(self->getStoragePath()); });
}

int bindingUpdate(lua_State* L) {
    AssetsManager* self = liveManager(L);
    if (!self || argumentCount(L) != 0) return 0;
    // Nothing is returned to the script; outcomes arrive only through the manager's delegate.
    self->update();
    return 0;
}

int bindingSetConnectionTimeout(lua_State* L) {
    AssetsManager* self = liveManager(L);
    unsigned int timeout = 0;
    // The value must convert to an unsigned 32-bit number; 0 leaves the connect timeout unset in
    // the version check.
    if (!self || argumentCount(L) != 1 || !luaval_to_uint32(L, 2, &timeout, "cc.AssetsManager:setConnectionTimeout"))
        return 0;
    self->setConnectionTimeout(timeout);
    return 0;
}

int bindingSetVersionFileUrl(lua_State* L) {
    return setString(L, [](AssetsManager* self, const char* value) { self->setVersionFileUrl(value); });
}

int bindingGetPackageUrl(lua_State* L) {
    return pushString(L, [](AssetsManager* self) { return std::string(self->getPackageUrl()); });
}

int bindingGetConnectionTimeout(lua_State* L) {
    AssetsManager* self = liveManager(L);
    if (!self || argumentCount(L) != 0) return 0;
    // The seconds value, as given to CURLOPT_CONNECTTIMEOUT, pushed as a Lua number.
    tolua_pushnumber(L, static_cast<lua_Number>(self->getConnectionTimeout()));
    return 1;
}

int bindingGetVersion(lua_State* L) {
    return pushString(L, [](AssetsManager* self) { return self->getVersion(); });
}

int bindingGetVersionFileUrl(lua_State* L) {
    return pushString(L, [](AssetsManager* self) { return std::string(self->getVersionFileUrl()); });
}

int bindingDeleteVersion(lua_State* L) {
    AssetsManager* self = liveManager(L);
    if (!self || argumentCount(L) != 0) return 0;
    // Empties the current-version record for the manager's package URL, so the next check treats
    // any non-empty version as new.
    self->deleteVersion();
    return 0;
}

int bindingCreate(lua_State* L) {
    // Exactly seven values: the class table, three strings and three callback slots.
    if (lua_gettop(L) != 7) return 0;
    std::string text[3];
    bool ok = true;
    for (int i = 0; i < 3; ++i) ok = luaval_to_std_string(L, i + 2, &text[i], "cc.AssetsManager:create") && ok;
    if (!ok) return 0;
    // Arguments 5 to 7 are not read: scripts get the events through "setDelegate".
    AssetsManager* manager =
        AssetsManager::create(text[0].c_str(), text[1].c_str(), text[2].c_str(), {}, {}, {});
    object_to_luaval(L, kType, manager);
    return 1;
}

}  // namespace

int registerAssetsManagerBinding(lua_State* L) {
    // The type has to exist before tolua_cclass ties it to the "cc.Node" base.
    tolua_usertype(L, kType);
    tolua_cclass(L, "AssetsManager", kType, "cc.Node", nullptr);

    // The methods go into the class module; setDelegate is not among them and is added to the
    // metatable later by the delegate binding.
    tolua_beginmodule(L, "AssetsManager");
    tolua_function(L, "new", bindingNew);
    tolua_function(L, "setStoragePath", bindingSetStoragePath);
    tolua_function(L, "getAssetsManagerLog", bindingGetAssetsManagerLog);
    tolua_function(L, "keyOfVersion", bindingKeyOfVersion);
    tolua_function(L, "setPackageUrl", bindingSetPackageUrl);
    tolua_function(L, "checkUpdate", bindingCheckUpdate);
    tolua_function(L, "keyOfDownloadedVersion", bindingKeyOfDownloadedVersion);
    tolua_function(L, "getStoragePath", bindingGetStoragePath);
    tolua_function(L, "update", bindingUpdate);
    tolua_function(L, "setConnectionTimeout", bindingSetConnectionTimeout);
    tolua_function(L, "setVersionFileUrl", bindingSetVersionFileUrl);
    tolua_function(L, "getPackageUrl", bindingGetPackageUrl);
    tolua_function(L, "getConnectionTimeout", bindingGetConnectionTimeout);
    tolua_function(L, "getVersion", bindingGetVersion);
    tolua_function(L, "getVersionFileUrl", bindingGetVersionFileUrl);
    tolua_function(L, "deleteVersion", bindingDeleteVersion);
    tolua_function(L, "create", bindingCreate);
    tolua_endmodule(L);

    // Records the script type in the engine's type tables, under the C++ type name and under the
    // short class name.
    g_luaType[typeid(AssetsManager).name()] = kType;
    g_typeCast["AssetsManager"] = kType;
    return 1;
}
