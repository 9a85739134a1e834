#include "bridge/voice/LuaStateWatch.h"

#include <algorithm>
#include <unordered_map>

#include "engine/lua/LuaHeaders.h"
#include "libs/console/ConsoleLine.h"

// One Lua universe: its main state, and the keeper thread whose slots hold
//   1 the table of its live coroutines (coroutine -> serial and serial -> coroutine, weak
//     both ways, so that an entry goes when its coroutine is collected, before the memory
//     is reused),
//   2 a notice for each of them (coroutine -> a userdata with its serial, weak keys): once
//     the coroutine is collected, so is its notice, whose finalizer passes the serial on,
//   3 the notices' metatable,
//   4 a userdata whose finalizer runs when the keeper goes: at the end of the universe, or
//     once a script has let go of it.
struct LuaStateWatch::Universe {
    lua_State* main = nullptr;
    std::uint64_t mainSerial = 0;
    lua_State* keeper = nullptr;
    const void* live = nullptr;
    const void* notices = nullptr;
    const void* sentinel = nullptr;
    // The loss of the keeper has been told since it was made.
    bool lossTold = false;
};

namespace {

struct Notice {
    std::uint64_t serial;
};

std::vector<LuaStateWatch*>& watches() {
    static std::vector<LuaStateWatch*> all;
    return all;
}

// The registry holds the keeper so that it is not collected; a script may take it out
// or resume it, which loses what the keeper knew but never makes it lie.
char keeperKey;
std::uint64_t lastSerial = 0;

// By the address of the registry, which all threads of a universe share.
std::unordered_map<const void*, LuaStateWatch::Universe>& universes() {
    static std::unordered_map<const void*, LuaStateWatch::Universe> known;
    return known;
}

// Pushes the table of u's live coroutines onto L, a live state of u's universe, where it
// stays whatever happens to the keeper meanwhile. False, with nothing pushed, when the
// registry no longer holds u's keeper or the keeper has lost its slots (a script resumed it).
bool pushLive(lua_State* L, const LuaStateWatch::Universe& u) {
    lua_checkstack(L, 2);
    lua_pushlightuserdata(L, &keeperKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool held = u.keeper && lua_tothread(L, -1) == u.keeper && lua_gettop(u.keeper) >= 4 &&
                      lua_istable(u.keeper, 1) && lua_topointer(u.keeper, 1) == u.live &&
                      lua_istable(u.keeper, 2) && lua_topointer(u.keeper, 2) == u.notices &&
                      lua_istable(u.keeper, 3) && lua_touserdata(u.keeper, 4) == u.sentinel;
    if (held) {
        lua_pushvalue(u.keeper, 1);
        lua_xmove(u.keeper, L, 1);
        lua_remove(L, -2);
    } else {
        lua_pop(L, 1);
    }
    return held;
}

// Once per keeper: its coroutines can no longer be told alive, so their handlers go.
void tellLoss(LuaStateWatch::Universe& u) {
    if (u.lossTold) return;
    u.lossTold = true;
    console::line("libgotyeapi", "the handlers registered from coroutines are dropped, because a script removed "
                                 "the table's entry from the registry");
}

// The finalizer of a notice: its coroutine has been collected, or its keeper has.
int noticeCollected(lua_State* L) {
    if (const auto* notice = static_cast<const Notice*>(lua_touserdata(L, 1)))
        for (LuaStateWatch* watch : watches()) watch->collected(notice->serial);
    return 0;
}

// The finalizer of the keeper's sentinel. Still held by the registry, the keeper goes with
// its universe, which ends here; otherwise a script let go of it.
int keeperCollected(lua_State* L) {
    const void* sentinel = lua_touserdata(L, 1);
    auto found = universes().find(lua_topointer(L, LUA_REGISTRYINDEX));
    if (!sentinel || found == universes().end() || found->second.sentinel != sentinel) return 0;
    LuaStateWatch::Universe& u = found->second;
    if (pushLive(L, u)) {
        lua_pop(L, 1);
        u = LuaStateWatch::Universe{};
    } else {
        tellLoss(u);
    }
    return 0;
}

// A new keeper knows no coroutine: those of the old one can no longer be told alive.
void makeKeeper(lua_State* L, LuaStateWatch::Universe& u) {
    lua_checkstack(L, 3);
    lua_State* keeper = lua_newthread(L);
    lua_checkstack(keeper, 8);
    lua_newtable(keeper);
    lua_createtable(keeper, 0, 1);
    lua_pushliteral(keeper, "kv");
    lua_setfield(keeper, -2, "__mode");
    lua_setmetatable(keeper, -2);
    lua_newtable(keeper);
    lua_createtable(keeper, 0, 1);
    lua_pushliteral(keeper, "k");
    lua_setfield(keeper, -2, "__mode");
    lua_setmetatable(keeper, -2);
    lua_createtable(keeper, 0, 1);
    lua_pushcfunction(keeper, noticeCollected);
    lua_setfield(keeper, -2, "__gc");
    u.sentinel = lua_newuserdata(keeper, 1);
    lua_createtable(keeper, 0, 1);
    lua_pushcfunction(keeper, keeperCollected);
    lua_setfield(keeper, -2, "__gc");
    lua_setmetatable(keeper, -2);
    u.keeper = keeper;
    u.live = lua_topointer(keeper, 1);
    u.notices = lua_topointer(keeper, 2);
    u.lossTold = false;
    lua_pushlightuserdata(L, &keeperKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
}

// The keeper is gone while it was held: a script took it out of the registry or spoiled it.
void renewKeeper(lua_State* main, LuaStateWatch::Universe& u) {
    if (u.keeper) tellLoss(u);
    makeKeeper(main, u);
}

// main: a main state. `renewed` when it was not the main state known for its universe.
LuaStateWatch::Universe* universeOfMain(lua_State* main, bool* renewed) {
    LuaStateWatch::Universe& u = universes()[lua_topointer(main, LUA_REGISTRYINDEX)];
    *renewed = u.main != main;
    if (*renewed) {
        u = LuaStateWatch::Universe{};
        u.main = main;
        u.mainSerial = ++lastSerial;
    }
    if (pushLive(main, u))
        lua_pop(main, 1);
    else
        renewKeeper(main, u);
    return &u;
}

}  // namespace

LuaStateWatch::LuaStateWatch() { watches().push_back(this); }

LuaStateWatch::~LuaStateWatch() { watches().erase(std::find(watches().begin(), watches().end(), this)); }

void LuaStateWatch::collected(std::uint64_t serial) { collected_.push_back(serial); }

bool LuaStateWatch::takeCollected(std::unordered_set<std::uint64_t>* serials) {
    if (collected_.empty()) return false;
    serials->insert(collected_.begin(), collected_.end());
    collected_.clear();
    return true;
}

void LuaStateWatch::noteMainState(lua_State* L) {
    const bool main = lua_pushthread(L) == 1;
    lua_pop(L, 1);
    bool renewed;
    if (main) universeOfMain(L, &renewed);
}

LuaStateWatch::Watched LuaStateWatch::watch(lua_State* L, lua_State** owner, Identity* identity) {
    if (const StandIn* standIn = standInFor(L)) {
        *owner = standIn->coroutine;
        *identity = standIn->identity;
        return Watched::known;
    }
    *owner = L;
    lua_checkstack(L, 6);
    if (lua_pushthread(L) == 1) {
        lua_pop(L, 1);
        bool renewed;
        Universe* u = universeOfMain(L, &renewed);
        *identity = Identity{u, u->mainSerial};
        return renewed ? Watched::fresh : Watched::known;
    }

    // L's universe is the one noted only while its registry holds that universe's keeper;
    // then the main state noted is alive too.
    auto found = universes().find(lua_topointer(L, LUA_REGISTRYINDEX));
    if (found == universes().end() || !found->second.keeper) {
        lua_pop(L, 1);
        return Watched::refused;
    }
    Universe& u = found->second;
    if (!pushLive(L, u)) {
        lua_pop(L, 1);
        tellLoss(u);
        return Watched::keeperLost;
    }
    // L's stack: the coroutine, the live table
    lua_pushvalue(L, -2);
    lua_rawget(L, -2);
    if (lua_type(L, -1) == LUA_TNUMBER) {
        *identity = Identity{&u, static_cast<std::uint64_t>(lua_tonumber(L, -1))};
        lua_pop(L, 3);
        return Watched::known;
    }
    lua_pop(L, 1);
    const std::uint64_t serial = ++lastSerial;
    lua_pushnumber(L, static_cast<lua_Number>(serial));
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pushvalue(L, -2);
    lua_pushnumber(L, static_cast<lua_Number>(serial));
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // and its notice: notices[coroutine] = a userdata with the notices' metatable
    lua_pushvalue(u.keeper, 2);
    lua_xmove(u.keeper, L, 1);
    lua_pushvalue(L, -2);
    auto* notice = static_cast<Notice*>(lua_newuserdata(L, sizeof(Notice)));
    *notice = Notice{serial};
    lua_pushvalue(u.keeper, 3);
    lua_xmove(u.keeper, L, 1);
    lua_setmetatable(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 2);
    *identity = Identity{&u, serial};
    return Watched::fresh;
}

bool LuaStateWatch::begin(lua_State* L, const Identity& identity, Call* call) {
    call->main = nullptr;
    call->state = L;
    Universe* u = identity.universe;
    if (!u || !u->main) return false;
    if (L == u->main) return identity.serial == u->mainSerial;

    // Only the main state is known to be alive: the coroutine is looked up by its serial
    // from there, and kept on the main state's stack while the call runs so that it can't
    // be collected meanwhile.
    lua_State* main = u->main;
    lua_checkstack(main, 5);
    const int top = lua_gettop(main);
    if (!pushLive(main, *u)) {
        renewKeeper(main, *u);
        return false;
    }
    lua_pushnumber(main, static_cast<lua_Number>(identity.serial));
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
    standIns_.push_back(StandIn{thread, L, identity});
    return true;
}

void LuaStateWatch::end(const Call& call) {
    if (!standIns_.empty() && standIns_.back().thread == call.state) standIns_.pop_back();
    if (call.main) lua_settop(call.main, call.mainTop);
}

lua_State* LuaStateWatch::ownerOf(lua_State* L) const {
    const StandIn* standIn = standInFor(L);
    return standIn ? standIn->coroutine : L;
}

const LuaStateWatch::StandIn* LuaStateWatch::standInFor(lua_State* L) const {
    for (const auto& standIn : standIns_)
        if (standIn.thread == L) return &standIn;
    return nullptr;
}
