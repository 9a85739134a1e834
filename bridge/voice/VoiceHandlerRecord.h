#pragma once

#include <string>

struct lua_State;

// One registration: the global function `handlerName` of `state` runs for `eventName`.
// The record does not keep the state alive.
struct VoiceHandlerRecord {
    lua_State* state = nullptr;
    std::string eventName;
    std::string handlerName;
};
