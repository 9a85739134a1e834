/*
 * Builds the script table libgotyeapi, whose functions drive the shared voice kit and return no
 * values to Lua. Arguments are checked with requiredString: a bad one makes the function log a
 * line and do nothing instead of raising an error. gotye_init makes the one GotyeLuaDelegate and
 * attaches it to the kit. Registering and removing handlers do nothing until that delegate exists,
 * so scripts must call gotye_init first.
 */
#include "bridge/voice/LibGotyeApi.h"

#include <cstring>
#include <string>

#include "bridge/voice/GotyeLuaDelegate.h"
#include "engine/lua/LuaHeaders.h"
#include "kits/voice/VoiceKit.h"
#include "libs/console/ConsoleLine.h"

using kits::voice::VoiceKit;
using kits::voice::VoiceMessage;

namespace {

constexpr unsigned kMaxTalkMilliseconds = 20000;

// A string or a number (as its text) at `index`; nullptr for anything else. `length`, when
// given, gets its length.
const char* optionalString(lua_State* L, int index, std::size_t* length = nullptr) {
    const int type = lua_type(L, index);
    // A missing argument is LUA_TNONE and gives nullptr. For a number, lua_tolstring turns the
    // stack slot itself into a string; nothing here reads that slot as a number again.
    return type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tolstring(L, index, length) : nullptr;
}

// The scripts get no error from these functions: a call without a string where one is
// needed does nothing and says so on the console.
// A NUL byte would cut the name or the path short at the kit: it is no string either.
bool requiredString(lua_State* L, int index, const char* function, const char* what, std::string* value) {
    std::size_t length = 0;
    const char* text = optionalString(L, index, &length);
    if (!text) {
        console::linef("libgotyeapi", "%s does nothing: argument %d (%s) must be a string, not %s", function, index,
                       what, luaL_typename(L, index));
        return false;
    }
    // lua_tolstring gives the full length: for "ab\0c" the length is 4 but strlen stops at 2, so
    // the call is refused.
    if (std::strlen(text) != length) {
        console::linef("libgotyeapi", "%s does nothing: argument %d (%s) holds a NUL byte", function, index, what);
        return false;
    }
    value->assign(text, length);
    return true;
}

int gotye_init(lua_State* L) {
    std::string appKey, packageName;
    if (!requiredString(L, 1, "gotye_init", "the application key", &appKey) ||
        !requiredString(L, 2, "gotye_init", "the package name", &packageName))
        return 0;
    VoiceKit& api = VoiceKit::getApi();
    api.initialise(appKey, packageName);
    // The kit is initialised on every valid call, but the delegate is made and added as a listener
    // only once, so a second call adds no second listener.
    if (s_voiceDelegate) return 0;
    s_voiceDelegate = new GotyeLuaDelegate();
    api.addListener(s_voiceDelegate);
    return 0;
}

int gotye_login(lua_State* L) {
    std::string name;
    if (!requiredString(L, 1, "gotye_login", "the user name", &name)) return 0;
    // The password is optional: a string or a number is passed as text, anything else, including
    // no argument, as a null pointer.
    const char* password = optionalString(L, 2);
    if (password) {
        const std::string given = password;
        VoiceKit::getApi().login(name, &given);
    } else {
        VoiceKit::getApi().login(name, nullptr);
    }
    return 0;
}

int gotye_logout(lua_State*) {
    VoiceKit::getApi().logout();
    return 0;
}

int gotye_start_talk(lua_State*) {
    VoiceKit& api = VoiceKit::getApi();
    api.startTalk(api.getLoginUser(), 0, 0, kMaxTalkMilliseconds);
    // The talk is addressed to the logged-in user; the flag is cleared only after startTalk has
    // returned.
    if (s_voiceDelegate) s_voiceDelegate->talkFlag = false;
    return 0;
}

int gotye_stop_talk(lua_State* L) {
    // lua_toboolean makes nil, false and a missing argument false, and anything else true; the
    // flag is set before stopTalk is called.
    if (s_voiceDelegate) s_voiceDelegate->talkFlag = lua_toboolean(L, 1);
    VoiceKit::getApi().stopTalk();
    return 0;
}

int gotye_send_text(lua_State*) {
    VoiceKit& api = VoiceKit::getApi();
    api.sendMessage(api.createTextMessage(api.userFromName("someone"), "hellohello"));
    return 0;
}

int gotye_clear_audios(lua_State*) {
    VoiceKit::clearCachedAudio();
    return 0;
}

// Download and play take the same voice message to the logged-in user; the string
// goes into its media URL or into its media file path.
void withVoiceMessage(lua_State* L, const char* function, const char* what, std::string kits::voice::VoiceMedia::*field,
                      void (*act)(VoiceKit& api, const VoiceMessage& message)) {
    std::string text;
    if (!requiredString(L, 1, function, what, &text)) return;
    VoiceKit& api = VoiceKit::getApi();
    // The message is addressed to the logged-in user. Both its type and its media's type are set
    // to voice, and the delegate passes download reports on only for voice-type messages.
    VoiceMessage message = api.createMessage(api.getLoginUser());
    message.type = kits::voice::kVoiceMessage;
    message.media.type = kits::voice::kVoiceMessage;
    // The member pointer picks the field: url for a download, path for playback.
    message.media.*field = text;
    act(api, message);
}

int gotye_download_media(lua_State* L) {
    withVoiceMessage(L, "gotye_download_media", "the media URL", &kits::voice::VoiceMedia::url,
                     [](VoiceKit& api, const VoiceMessage& message) { api.downloadMediaInMessage(message); });
    return 0;
}

int gotye_play_message(lua_State* L) {
    withVoiceMessage(L, "gotye_play_message", "the media file path", &kits::voice::VoiceMedia::path,
                     [](VoiceKit& api, const VoiceMessage& message) { api.playMessage(message); });
    return 0;
}

int gotye_stop_play_message(lua_State*) {
    VoiceKit::getApi().stopPlay();
    return 0;
}

int gotye_register_delegate(lua_State* L) {
    if (!s_voiceDelegate) return 0;
    // The record is keyed to the calling state, which may be a coroutine; addHandler resolves that
    // through LuaStateWatch.
    VoiceHandlerRecord record{L, "", "", {}};
    if (!requiredString(L, 1, "gotye_register_delegate", "the event name", &record.eventName) ||
        !requiredString(L, 2, "gotye_register_delegate", "the function name", &record.handlerName))
        return 0;
    s_voiceDelegate->addHandler(record);
    return 0;
}

int gotye_remove_delegate(lua_State* L) {
    if (!s_voiceDelegate) return 0;
    // Only the event name matters for removal: every handler of this event registered from the
    // calling state goes.
    VoiceHandlerRecord key{L, "", "", {}};
    if (!requiredString(L, 1, "gotye_remove_delegate", "the event name", &key.eventName)) return 0;
    s_voiceDelegate->removeHandlers(key);
    return 0;
}

const luaL_Reg kFunctions[] = {
    {"gotye_init", gotye_init},
    {"gotye_login", gotye_login},
    {"gotye_logout", gotye_logout},
    {"gotye_start_talk", gotye_start_talk},
    {"gotye_stop_talk", gotye_stop_talk},
    {"gotye_send_text", gotye_send_text},
    {"gotye_clear_audios", gotye_clear_audios},
    {"gotye_download_media", gotye_download_media},
    {"gotye_play_message", gotye_play_message},
    {"gotye_stop_play_message", gotye_stop_play_message},
    {"gotye_register_delegate", gotye_register_delegate},
    {"gotye_remove_delegate", gotye_remove_delegate},
    {nullptr, nullptr},
};

}  // namespace

int luaopen_libgotyeapi(lua_State* L) {
    const char* first = optionalString(L, 1);
    console::write(std::string("------>> luaopen, ") + (first ? first : "(null)") + "\n");
    // Handlers registered from coroutines are checked against this state.
    LuaStateWatch::noteMainState(L);
    // luaL_register fills the table named libgotyeapi, making it if needed, and leaves it on top
    // of the stack; the 1 returned hands that table to the caller.
    luaL_register(L, "libgotyeapi", kFunctions);
    return 1;
}
