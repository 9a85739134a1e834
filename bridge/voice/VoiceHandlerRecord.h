#pragma once

#include <string>

#include "bridge/voice/LuaStateWatch.h"

struct lua_State;

// One registration: the global function `handlerName` of `state` runs for `eventName`.
// The record does not keep the state alive.
struct VoiceHandlerRecord {
    lua_State* state = nullptr;
    std::string eventName;
    std::string handlerName;
    // The state that made the record, as the delegate found it: a later coroutine at the
    // same address is another. Set by the delegate, whatever is given.
    LuaStateWatch::Identity maker;
};
