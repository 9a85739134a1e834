#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

struct lua_State;

// Knows whether the Lua state that made a handler record still exists and whether it can
// take a call now. A coroutine's state is collected when the scripts drop it, and a later
// coroutine may take its address; the records of the first must then never be used, and a
// suspended coroutine or one that is resuming another must not be called into. The
// engine's main state lasts as long as the process.
//
// What this relies on stays out of the scripts' reach, so that nothing a script writes
// (the registry included) can make it touch a state that has ended: the main states and
// the identities are native, and the live coroutines are known from a weak table on the
// stack of a thread that runs nothing, where the debug library can't get at it.
class LuaStateWatch {
public:
    struct Universe;

    LuaStateWatch();
    ~LuaStateWatch();
    LuaStateWatch(const LuaStateWatch&) = delete;
    LuaStateWatch& operator=(const LuaStateWatch&) = delete;

    // Who made a record: the address of a state is not enough, a serial is never reused.
    struct Identity {
        Universe* universe = nullptr;
        std::uint64_t serial = 0;
    };

    enum class Watched { known, fresh, refused, keeperLost };

    // The identity of L, a live state about to name a record (a thread that stands in for a
    // coroutine during a call gives the coroutine's). `fresh` when L was not known: records
    // that already hold its address are of a state that has ended. `refused` for a
    // coroutine of a universe whose main state was never seen here; `keeperLost` for one
    // whose universe's keeper a script took out of the registry (the loss is told once),
    // until its main state is seen again.
    Watched watch(lua_State* L, lua_State** owner, Identity* identity);

    // Remembers the main state of L's universe when L is that main state.
    static void noteMainState(lua_State* L);

    // Where a call for a record is made, held until end().
    struct Call {
        lua_State* state = nullptr;  // the record's state, or a new thread with its globals
        lua_State* main = nullptr;   // whose stack pins them meanwhile
        int mainTop = 0;
    };
    // False when the state that made the record has ended: nothing may touch it.
    bool begin(lua_State* L, const Identity& identity, Call* call);
    void end(const Call& call);

    // The serials of the coroutines collected since the last call, added to `serials`; false
    // when there are none. Each coroutine that named a record is told of once, within two
    // collection cycles of its end.
    bool takeCollected(std::unordered_set<std::uint64_t>* serials);
    // For the finalizers of the universes.
    void collected(std::uint64_t serial);

    // The state that a removal made from L concerns: the coroutine while L is the thread
    // that stands in for it during a call, otherwise L itself.
    lua_State* ownerOf(lua_State* L) const;

private:
    struct StandIn {
        lua_State* thread;
        lua_State* coroutine;
        Identity identity;
    };
    const StandIn* standInFor(lua_State* thread) const;

    std::vector<StandIn> standIns_;  // innermost call last
    std::vector<std::uint64_t> collected_;
};
