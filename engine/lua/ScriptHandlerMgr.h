#pragma once

#include <map>
#include <unordered_map>

namespace cocos2d {

// Script functions (references from toluafix_ref_function) registered on engine objects,
// at most one per object and kind. Main thread only.
class ScriptHandlerMgr {
public:
    enum class HandlerType : int {
        ASSETSMANAGER_PROGRESS = 0,
        ASSETSMANAGER_SUCCESS,
        ASSETSMANAGER_ERROR,
    };

    static ScriptHandlerMgr* getInstance();

    // Replaces the object's handler of that kind; 0 registers nothing.
    void addObjectHandler(void* object, int handler, HandlerType type);
    // Also drops the function reference.
    void removeObjectHandler(void* object, HandlerType type);
    // 0 when there is none.
    int getObjectHandler(void* object, HandlerType type) const;
    // The object goes away: every handler of it goes too.
    void removeObjectAllHandlers(void* object);

private:
    ScriptHandlerMgr() = default;

    std::unordered_map<void*, std::map<int, int>> _handlers;  // object -> kind -> reference
};

}  // namespace cocos2d
