#include "bridge/voice/LuaStateWatch.h"

#include "engine/lua/LuaHeaders.h"

namespace {

constexpr const char* kMainKey = "libgotyeapi.main";
// Address of a watched coroutine -> the coroutine, held weakly: the entry goes when the
// coroutine is collected, before its memory is freed.
constexpr const char* kThreadsKey = "libgotyeapi.threads";

lua_State* mainStateOf(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kMainKey);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    return main;
}

void pushThreadsTable(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kThreadsKey);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kThreadsKey);
}

}  // namespace

void LuaStateWatch::noteMainState(lua_State* L) {
    if (lua_pushthread(L) == 1)
        lua_setfield(L, LUA_REGISTRYINDEX, kMainKey);
    else
        lua_pop(L, 1);
}

LuaStateWatch::Watched LuaStateWatch::watch(lua_State* L) {
    lua_checkstack(L, 4);
    if (lua_pushthread(L) == 1) {
        lua_setfield(L, LUA_REGISTRYINDEX, kMainKey);
        auto [entry, added] = mainOf_.emplace(L, L);
        if (added || entry->second == L) return added ? Watched::fresh : Watched::known;
        entry->second = L;  // was a coroutine's address
        return Watched::fresh;
    }
    lua_pop(L, 1);
    lua_State* main = mainStateOf(L);
    if (!main) return Watched::refused;

    pushThreadsTable(L);
    lua_pushlightuserdata(L, L);
    lua_rawget(L, -2);
    const bool known = lua_tothread(L, -1) == L && mainOf_.count(L);
    lua_pop(L, 1);
    if (!known) {
        if (L == lastMain_) lastMain_ = nullptr;  // an ended main state's address
        lua_pushlightuserdata(L, L);
        lua_pushthread(L);
        lua_rawset(L, -3);
        mainOf_[L] = main;
    }
    lua_pop(L, 1);
    return known ? Watched::known : Watched::fresh;
}

bool LuaStateWatch::begin(lua_State* L, Call* call) {
    call->main = nullptr;
    call->state = L;
    if (L == lastMain_) return true;
    auto found = mainOf_.find(L);
    if (found == mainOf_.end()) return false;
    lua_State* main = found->second;
    if (main == L) {
        lastMain_ = L;
        return true;
    }

    // Only the main state is known to be alive: ask it, and keep the coroutine on its
    // stack while the call runs so that it can't be collected meanwhile.
    lua_checkstack(main, 4);
    const int top = lua_gettop(main);
    lua_getfield(main, LUA_REGISTRYINDEX, kThreadsKey);
    if (!lua_istable(main, -1)) {
        lua_settop(main, top);
        return false;
    }
    lua_pushlightuserdata(main, L);
    lua_rawget(main, -2);
    if (lua_tothread(main, -1) != L) {
        lua_settop(main, top);
        return false;
    }
    lua_remove(main, -2);
    call->main = main;
    call->mainTop = top;

    // A coroutine that has not started or has returned has nothing running on its stack
    // and takes a call as the main state does. One that is suspended, resuming another,
    // running or ended by an error must not be called into: its handler runs in a new
    // thread that shares its globals.
    lua_Debug frame;
    if (lua_status(L) == 0 && lua_getstack(L, 0, &frame) == 0) return true;
    lua_State* thread = lua_newthread(main);
    lua_getfenv(main, top + 1);
    lua_xmove(main, thread, 1);
    lua_replace(thread, LUA_GLOBALSINDEX);
    call->state = thread;
    standIns_.emplace_back(thread, L);
    return true;
}

void LuaStateWatch::end(const Call& call) {
    if (!standIns_.empty() && standIns_.back().first == call.state) standIns_.pop_back();
    if (call.main) lua_settop(call.main, call.mainTop);
}

lua_State* LuaStateWatch::ownerOf(lua_State* L) const {
    for (const auto& [thread, coroutine] : standIns_)
        if (thread == L) return coroutine;
    return L;
}

void LuaStateWatch::forget(lua_State* L) {
    mainOf_.erase(L);
    if (L == lastMain_) lastMain_ = nullptr;
}
