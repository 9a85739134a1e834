#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

struct lua_State;

// Knows whether the Lua state of a handler record still exists and whether it can take a
// call now. A coroutine's state is collected when the scripts drop it; its records must
// then never be used, and a suspended coroutine or one that is resuming another must not
// be called into. The engine's main state lasts as long as the process.
class LuaStateWatch {
public:
    enum class Watched { known, fresh, refused };

    // Notes a live state that a record is about to name. `fresh` when no live state of
    // this address was known: records that already hold the address are of a state that
    // has ended. `refused` for a coroutine whose main state was never seen here.
    Watched watch(lua_State* L);

    // Remembers the main state of L's universe; L may be any of its threads.
    static void noteMainState(lua_State* L);

    // Where a call for a record of `L` is made, held until end().
    struct Call {
        lua_State* state = nullptr;  // L itself, or a new thread with L's globals
        lua_State* main = nullptr;   // whose stack pins L and the new thread meanwhile
        int mainTop = 0;
    };
    // False when L has ended or was never watched: nothing may touch it.
    bool begin(lua_State* L, Call* call);
    void end(const Call& call);

    void forget(lua_State* L);

    // The state that a registration or removal made from L concerns: the coroutine while
    // L is the thread that stands in for it during a call, otherwise L itself.
    lua_State* ownerOf(lua_State* L) const;

private:
    std::unordered_map<lua_State*, lua_State*> mainOf_;  // watched state -> its main state
    lua_State* lastMain_ = nullptr;                       // the main state begin() last found
    std::vector<std::pair<lua_State*, lua_State*>> standIns_;  // thread -> its coroutine, innermost call last
};
