#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bridge/voice/LuaStateWatch.h"
#include "bridge/voice/VoiceHandlerRecord.h"
#include "kits/voice/VoiceListener.h"

// The system's listener of the voice chat kit: turns its reports into calls of the global
// Lua functions registered for them by name ("onLogin", "onLogout", "onStartTalk",
// "onStopTalk", "onSendMessage", "onDownloadMediaInMessage", "onPlayStart", "onPlayStop").
// Main thread only.
class GotyeLuaDelegate : public kits::voice::VoiceListener {
public:
    GotyeLuaDelegate() = default;

    // Registration order; duplicates allowed; records of several Lua states.
    std::vector<VoiceHandlerRecord> handlers;
    // Cleared by gotye_start_talk, set by gotye_stop_talk from its argument. Kept for the
    // scripts' side of a talk; nothing here reads it.
    bool talkFlag = false;

    // `record.state` must be live: the calling state of the registration.
    void addHandler(const VoiceHandlerRecord& record);
    // Removes every record of the key's state and event name, whatever its handler name.
    void removeHandlers(const VoiceHandlerRecord& key);

    void onLogin(int code) override;
    void onLogout(int code) override;
    void onSendMessage(int code, const kits::voice::VoiceMessage& message) override;
    void onDownloadMediaInMessage(int code, const kits::voice::VoiceMessage& message) override;
    void onStartTalk(int code) override;
    void onStopTalk(int code) override;
    void onPlayStart() override;
    void onPlayStop() override;
    ~GotyeLuaDelegate() override = default;

private:
    using PushArguments = void (*)(lua_State* L, const void* data);

    void dispatch(const char* eventName, int argumentCount, PushArguments push, const void* data);
    void callHandler(lua_State* L, int tracebackIndex, const VoiceHandlerRecord& record, const char* eventName,
                     int argumentCount, PushArguments push, const void* data);
    void dropCollected();
    void removeRecordsOf(lua_State* L);
    void removeRecordsOf(const std::unordered_set<std::uint64_t>& makers);
    void forgetRecords(lua_State* L, std::size_t count);

    LuaStateWatch watch_;
    // Records in `handlers` by state, so that a state new at an address looks through the
    // list only when an ended one left records there.
    std::unordered_map<lua_State*, std::size_t> recordsAt_;
};

// The one delegate, made by the first gotye_init; null before.
extern GotyeLuaDelegate* s_voiceDelegate;
