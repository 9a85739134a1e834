/*
 * Keeps, per engine object, one script-function reference per handler kind in a map of maps, and
 * releases the reference through toluafix when a handler is replaced or removed. The outer entry
 * disappears when its last kind goes.
 */
#include "engine/lua/ScriptHandlerMgr.h"

#include "engine/lua/LuaEngine.h"
#include "engine/lua/tolua_fix.h"

namespace cocos2d {

namespace {

void dropReference(int handler) {
    // A handler exists only once scripts run, so the state is there already.
    toluafix_remove_function_by_refid(LuaEngine::getInstance()->getLuaStack()->getLuaState(), handler);
}

}  // namespace

ScriptHandlerMgr* ScriptHandlerMgr::getInstance() {
    static ScriptHandlerMgr manager;
    return &manager;
}

void ScriptHandlerMgr::addObjectHandler(void* object, int handler, HandlerType type) {
    if (!object) return;
    // Runs before the new handler is stored, so the old reference is released even when handler is
    // 0.
    removeObjectHandler(object, type);
    if (handler != 0) _handlers[object][static_cast<int>(type)] = handler;
}

void ScriptHandlerMgr::removeObjectHandler(void* object, HandlerType type) {
    auto found = _handlers.find(object);
    if (found == _handlers.end()) return;
    auto entry = found->second.find(static_cast<int>(type));
    if (entry == found->second.end()) return;
    int handler = entry->second;
    found->second.erase(entry);
    // No empty inner map is left behind for an object with no handlers.
    if (found->second.empty()) _handlers.erase(found);
    dropReference(handler);
}

int ScriptHandlerMgr::getObjectHandler(void* object, HandlerType type) const {
    auto found = _handlers.find(object);
    if (found == _handlers.end()) return 0;
    auto entry = found->second.find(static_cast<int>(type));
    return entry == found->second.end() ? 0 : entry->second;
}

void ScriptHandlerMgr::removeObjectAllHandlers(void* object) {
    auto found = _handlers.find(object);
    if (found == _handlers.end()) return;
    std::map<int, int> handlers;
    // The handlers are taken out and the object's entry is erased before any reference is dropped.
    handlers.swap(found->second);
    _handlers.erase(found);
    for (const auto& [type, handler] : handlers) dropReference(handler);
}

}  // namespace cocos2d
