#include "bridge/voice/GotyeLuaDelegate.h"

#include <algorithm>
#include <cstring>

#include "engine/lua/LuaHeaders.h"
#include "libs/console/ConsoleLine.h"

GotyeLuaDelegate* s_voiceDelegate = nullptr;

namespace {

using kits::voice::VoiceMessage;

struct HandlerCall {
    const char* handlerName;
    void (*push)(lua_State* L, const void* data);
    const void* data;
    int argumentCount;
};

// Everything that can raise a Lua error (the global's lookup may run a metamethod, the
// handler may fail or be no function) happens inside the protected call.
int lookUpAndCall(lua_State* L) {
    const auto* call = static_cast<const HandlerCall*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    lua_getfield(L, LUA_GLOBALSINDEX, call->handlerName);
    call->push(L, call->data);
    lua_call(L, call->argumentCount, 0);
    return 0;
}

int traceback(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (!message) message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    luaL_traceback(L, L, message, 1);
    return 1;
}

// The message handler, made once per Lua universe and kept in its registry: making a C
// function allocates, and this runs for every handler call.
void pushTraceback(lua_State* L) {
    static char key;
    lua_pushlightuserdata(L, &key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isfunction(L, -1)) return;
    lua_pop(L, 1);
    lua_pushcfunction(L, traceback);
    lua_pushlightuserdata(L, &key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void pushCode(lua_State* L, const void* data) { lua_pushinteger(L, *static_cast<const int*>(data)); }

void pushNothing(lua_State*, const void*) {}

void pushSentMessage(lua_State* L, const void* data) {
    const auto* message = static_cast<const VoiceMessage*>(data);
    lua_pushstring(L, message->media.url.c_str());
    lua_pushstring(L, message->text.c_str());
    lua_pushinteger(L, message->media.duration);
}

void pushDownloadedMessage(lua_State* L, const void* data) {
    const auto* message = static_cast<const VoiceMessage*>(data);
    lua_pushstring(L, message->media.url.c_str());
    lua_pushstring(L, message->media.path.c_str());
}

bool sameState(const VoiceHandlerRecord& record, const VoiceHandlerRecord& key) {
    return record.state == key.state && record.eventName == key.eventName;
}

}  // namespace

void GotyeLuaDelegate::addHandler(const VoiceHandlerRecord& given) {
    // A handler of a suspended coroutine registers for that coroutine, not for the thread
    // it runs in.
    dropCollected();
    VoiceHandlerRecord record = given;
    switch (watch_.watch(given.state, &record.state, &record.maker)) {
        case LuaStateWatch::Watched::refused:
            console::line("libgotyeapi", "a handler registered from a coroutine before the table was opened in its "
                                         "main state can not be kept: " + record.eventName + " " + record.handlerName);
            return;
        case LuaStateWatch::Watched::keeperLost:
            console::line("libgotyeapi", "a handler registered from a coroutine can not be kept, because a script "
                                         "removed the table's entry from the registry: " +
                                             record.eventName + " " + record.handlerName);
            return;
        case LuaStateWatch::Watched::fresh:
            // left behind by an ended state at this address
            if (auto at = recordsAt_.find(record.state); at != recordsAt_.end() && at->second > 0)
                removeRecordsOf(record.state);
            break;
        case LuaStateWatch::Watched::known:
            break;
    }
    handlers.push_back(record);
    ++recordsAt_[record.state];
}

void GotyeLuaDelegate::removeHandlers(const VoiceHandlerRecord& given) {
    dropCollected();
    VoiceHandlerRecord key = given;
    key.state = watch_.ownerOf(given.state);
    const std::size_t before = handlers.size();
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                  [&key](const VoiceHandlerRecord& record) { return sameState(record, key); }),
                   handlers.end());
    forgetRecords(key.state, before - handlers.size());
}

void GotyeLuaDelegate::forgetRecords(lua_State* L, std::size_t count) {
    auto at = recordsAt_.find(L);
    if (at == recordsAt_.end()) return;
    // `handlers` may have been changed from outside: never below zero
    at->second -= std::min(at->second, count);
    if (at->second == 0) recordsAt_.erase(at);
}

void GotyeLuaDelegate::removeRecordsOf(lua_State* L) {
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                  [L](const VoiceHandlerRecord& record) { return record.state == L; }),
                   handlers.end());
    recordsAt_.erase(L);
}

// The records of collected coroutines go at the next registration or removal after the
// collector tells of them, so that the list follows the coroutines alive.
void GotyeLuaDelegate::dropCollected() {
    std::unordered_set<std::uint64_t> collected;
    if (watch_.takeCollected(&collected)) removeRecordsOf(collected);
}

void GotyeLuaDelegate::removeRecordsOf(const std::unordered_set<std::uint64_t>& makers) {
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                  [&](const VoiceHandlerRecord& record) {
                                      if (!makers.count(record.maker.serial)) return false;
                                      forgetRecords(record.state, 1);
                                      return true;
                                  }),
                   handlers.end());
}

void GotyeLuaDelegate::dispatch(const char* eventName, int argumentCount, PushArguments push, const void* data) {
    // The records that match, copied: handlers may register and remove records meanwhile,
    // which counts from the next report on.
    const std::size_t length = std::strlen(eventName);
    std::vector<VoiceHandlerRecord> matching;
    matching.reserve(handlers.size());
    for (const auto& record : handlers)
        if (record.eventName.size() == length && std::memcmp(record.eventName.data(), eventName, length) == 0)
            matching.push_back(record);

    // The records of states found ended, removed once the copy has been gone through.
    std::unordered_set<std::uint64_t> ended;
    // The message handler stays on a state's stack while its records follow one another.
    lua_State* held = nullptr;
    int heldTop = 0;
    for (const auto& record : matching) {
        // Released before begin(), which may pin a coroutine on its main state's stack.
        if (held && record.state != held) {
            lua_settop(held, heldTop);
            held = nullptr;
        }
        LuaStateWatch::Call target;
        if (ended.count(record.maker.serial) || !watch_.begin(record.state, record.maker, &target)) {
            ended.insert(record.maker.serial);
            continue;
        }
        lua_State* L = target.state;
        const int top = lua_gettop(L);
        if (lua_checkstack(L, argumentCount + 4)) {
            if (L != held) pushTraceback(L);
            // A main state keeps it for the next record; the other states are left as found
            // at once, so that nothing stays above what LuaStateWatch holds.
            const int tracebackIndex = L == held ? heldTop + 1 : top + 1;
            if (!target.main && !held) {
                held = L;
                heldTop = top;
            }
            callHandler(L, tracebackIndex, record, eventName, argumentCount, push, data);
        }
        if (L != held) lua_settop(L, top);
        watch_.end(target);
    }
    if (held) lua_settop(held, heldTop);
    if (!ended.empty()) removeRecordsOf(ended);
}

void GotyeLuaDelegate::callHandler(lua_State* L, int tracebackIndex, const VoiceHandlerRecord& record,
                                   const char* eventName, int argumentCount, PushArguments push, const void* data) {
    const int top = lua_gettop(L);
    // A function found without metamethods is called at once; anything else goes through
    // the protected lookup, which also gives the error for a non-function.
    lua_pushstring(L, record.handlerName.c_str());
    lua_rawget(L, LUA_GLOBALSINDEX);
    HandlerCall call{record.handlerName.c_str(), push, data, argumentCount};
    int failed;
    if (lua_isfunction(L, -1)) {
        push(L, data);
        failed = lua_pcall(L, argumentCount, 0, tracebackIndex);
    } else {
        lua_pop(L, 1);
        lua_pushcfunction(L, lookUpAndCall);
        lua_pushlightuserdata(L, &call);
        failed = lua_pcall(L, 1, 0, tracebackIndex);
    }
    if (failed)
        console::linef("libgotyeapi", "the handler '%s' of %s failed: %s", record.handlerName.c_str(), eventName,
                       lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no message)");
    lua_settop(L, top);
}

void GotyeLuaDelegate::onLogin(int code) { dispatch("onLogin", 1, pushCode, &code); }

void GotyeLuaDelegate::onLogout(int code) { dispatch("onLogout", 1, pushCode, &code); }

void GotyeLuaDelegate::onSendMessage(int code, const VoiceMessage& message) {
    dispatch("onSendMessage", 3, pushSentMessage, &message);
}

void GotyeLuaDelegate::onDownloadMediaInMessage(int code, const VoiceMessage& message) {
    if (message.type != kits::voice::kVoiceMessage) return;
    dispatch("onDownloadMediaInMessage", 2, pushDownloadedMessage, &message);
}

void GotyeLuaDelegate::onStartTalk(int code) { dispatch("onStartTalk", 1, pushCode, &code); }

void GotyeLuaDelegate::onStopTalk(int code) { dispatch("onStopTalk", 1, pushCode, &code); }

void GotyeLuaDelegate::onPlayStart() { dispatch("onPlayStart", 0, pushNothing, nullptr); }

void GotyeLuaDelegate::onPlayStop() { dispatch("onPlayStop", 0, pushNothing, nullptr); }
