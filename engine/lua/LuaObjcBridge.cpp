/*
 * Gives scripts the global table "LuaObjcBridge", whose callStaticMethod looks up a class and
 * method in BridgeClassRegistry, converts an optional argument table to a BridgeDictionary, calls
 * the method and pushes `ok` plus either the converted result or an error code. Table entries go
 * through addEntry, and functions among them become integer references through retainLuaFunction.
 * Native code later turns such a reference back into the function with pushLuaFunctionById. The
 * references live in two registry tables, and the id counter is shared by every state in the
 * process.
 */
#include "engine/lua/LuaObjcBridge.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "engine/Console.h"
#include "engine/lua/BridgeClassRegistry.h"
#include "engine/lua/LuaEngineBindings.h"

namespace cocos2d {

namespace {

constexpr const char* kFunctionIdTable = "lua_bridge_function_id";            // function -> reference
constexpr const char* kFunctionRetainTable = "lua_bridge_function_id_retain";  // reference -> handovers

// Process-wide counter behind every reference retainLuaFunction hands out; it starts at 0, so the
// first reference is 1 and 0 or below never names a function.
int s_lastFunctionId = 0;

// Pushes the registry table of that name, creating it when missing.
void pushRegistryTable(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Method names are text: bytes that are not UTF-8 form no name.
bool validUtf8(std::string_view text) {
    // Indexed by the count of continuation bytes: C0 80 decodes to 0, below kSmallest[1] = 0x80,
    // so the overlong two-byte form is refused.
    static constexpr unsigned int kSmallest[] = {0, 0x80, 0x800, 0x10000};  // no overlong forms
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        unsigned int code = c;
        if (c >= 0x80) {
            // The lead byte fixes how many continuation bytes follow and keeps only its payload
            // bits; a stray continuation byte or F8 and above is refused.
            if ((c & 0xe0) == 0xc0) extra = 1, code = c & 0x1f;
            else if ((c & 0xf0) == 0xe0) extra = 2, code = c & 0x0f;
            else if ((c & 0xf8) == 0xf0) extra = 3, code = c & 0x07;
            else return false;
        }
        // A lead byte whose continuation bytes run past the end is refused; with extra = 0 this
        // never triggers because i < size.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            code = (code << 6) | (next & 0x3f);
        }
        // Besides overlong forms, code points above 0x10FFFF and the surrogate range D800–DFFF are
        // not text.
        if (code < kSmallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

// A script number as the bridge keeps it: a 32-bit float. Out of float range gives
// an infinity of the same sign rather than an undefined conversion.
float toFloat(lua_Number value) {
    // NaN and infinities skip the range test and cast as they are; 1e39 exceeds FLT_MAX and
    // becomes +HUGE_VALF.
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX) return value > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(value);
}

// Converts the value on top of the stack; the key arrives as bytes so that keys with embedded
// zeros keep their length, and fillDictionary keeps that key at -2.
void addEntry(lua_State* L, BridgeDictionary* dictionary, const char* key, size_t keyLength) {
    switch (lua_type(L, -1)) {
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            dictionary->set(std::string(key, keyLength), BridgeObject::string(std::string(text, length)));
            break;
        }
        case LUA_TNUMBER:
            dictionary->set(std::string(key, keyLength), BridgeObject::floatNumber(toFloat(lua_tonumber(L, -1))));
            break;
        case LUA_TBOOLEAN:
            dictionary->set(std::string(key, keyLength), BridgeObject::boolean(lua_toboolean(L, -1)));
            break;
        case LUA_TFUNCTION:
            dictionary->set(std::string(key, keyLength),
                            BridgeObject::intNumber(LuaObjcBridge::retainLuaFunction(L, -1)));
            break;
        default:
            break;  // tables, userdata, threads: not carried
    }
}

// Protected: the table at 1, the dictionary to fill (light userdata) at 2. A number
// key stops the call with "invalid key to 'next'", as the scripts rely on. It is never
// read as text in place: that could make it a key the table already holds ("1.5"
// beside 1.5) and start the walk over for ever. No C++ object lives in this frame, so
// raising here leaks nothing.
int fillDictionary(lua_State* L) {
    // The dictionary belongs to call's stack frame and outlives this protected call.
    auto* dictionary = static_cast<BridgeDictionary*>(lua_touserdata(L, 2));
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        int keyType = lua_type(L, -2);
        if (keyType == LUA_TNUMBER) {
            lua_pushliteral(L, "invalid key to 'next'");
            return lua_error(L);
        }
        if (keyType == LUA_TSTRING) {
            size_t keyLength = 0;
            const char* key = lua_tolstring(L, -2, &keyLength);
            addEntry(L, dictionary, key, keyLength);
        }
        // Pops only the value, leaving the key for lua_next to continue the walk.
        lua_pop(L, 1);
    }
    return 0;
}

void pushObject(lua_State* L, const BridgeObject& object);

void pushDictionary(lua_State* L, const BridgeDictionary& dictionary) {
    // Sized for the entries, though entries cut off by the stack check below are left out.
    lua_createtable(L, 0, static_cast<int>(dictionary.size()));
    for (const auto& [key, value] : dictionary.entries()) {
        if (!lua_checkstack(L, 3)) break;  // nested too deep for the stack: cut here
        lua_pushlstring(L, key.data(), key.size());
        pushObject(L, value);
        lua_rawset(L, -3);
    }
}

void pushObject(lua_State* L, const BridgeObject& object) {
    switch (object.kind()) {
        case BridgeObject::Kind::none: lua_pushnil(L); break;
        case BridgeObject::Kind::string:
        case BridgeObject::Kind::other: lua_pushlstring(L, object.text().data(), object.text().size()); break;
        case BridgeObject::Kind::dictionary: pushDictionary(L, *object.dictionaryValue()); break;
        case BridgeObject::Kind::number:
            switch (object.numberType()) {
                // A char-typed number reaches the script as a boolean, true for any nonzero value.
                case BridgeObject::NumberType::charType: lua_pushboolean(L, object.doubleValue() != 0); break;
                case BridgeObject::NumberType::intType: lua_pushinteger(L, object.intValue()); break;
                default: lua_pushnumber(L, toFloat(object.doubleValue())); break;
            }
            break;
    }
}

void pushResult(lua_State* L, const BridgeResult& result) {
    switch (result.type()) {
        case BridgeResult::Type::none: lua_pushnil(L); break;
        case BridgeResult::Type::object: pushObject(L, result.objectValue()); break;
        case BridgeResult::Type::charType: lua_pushboolean(L, result.number() != 0); break;
        // The double is truncated toward zero, so 2.9 arrives as 2.
        case BridgeResult::Type::intType: lua_pushinteger(L, static_cast<lua_Integer>(result.number())); break;
        case BridgeResult::Type::floatType: lua_pushnumber(L, toFloat(result.number())); break;
        case BridgeResult::Type::unsupported:
            log("not support return type = %s", result.typeCode().c_str());
            lua_pushnil(L);
            break;
    }
}

void pushFailure(lua_State* L, int code) {
    lua_pushboolean(L, 0);
    lua_pushinteger(L, code);
}

// Leaves the two results on the stack and returns 2, or leaves an error message and
// returns -1 for the caller to raise once every C++ object here is gone.
int call(lua_State* L) {
    // lua_isstring also accepts numbers, so a numeric class or method name passes here and is read
    // as its text.
    if (lua_gettop(L) != 3 || !lua_isstring(L, 1) || !lua_isstring(L, 2)) {
        pushFailure(L, LuaObjcBridge::kErrorArgs);
        return 2;
    }
    size_t classLength = 0, methodLength = 0;
    const char* className = lua_tolstring(L, 1, &classLength);
    const char* methodText = lua_tolstring(L, 2, &methodLength);
    const std::string_view cls(className, classLength);
    const std::string_view text(methodText, methodLength);

    auto& registry = BridgeClassRegistry::getInstance();
    // The class is checked before the method text, so an unknown class reports -2 even when the
    // name is malformed too.
    if (!registry.hasClass(cls)) {
        pushFailure(L, LuaObjcBridge::kErrorClassNotFound);
        return 2;
    }
    // Embedded zeros and invalid UTF-8 are refused here, before any lookup.
    if (text.empty() || text.find('\0') != std::string_view::npos || !validUtf8(text)) {
        pushFailure(L, LuaObjcBridge::kErrorInvalidMethodName);
        return 2;
    }
    const bool withArgument = lua_istable(L, 3);
    std::string methodName(text);
    if (withArgument) methodName += ':';  // with a table the method takes one argument
    // Example: "getInfo" with a table is looked up as "getInfo:", without one as "getInfo".
    const BridgeClassRegistry::Entry* entry = registry.findMethod(cls, methodName);
    if (!entry) {
        pushFailure(L, LuaObjcBridge::kErrorMethodNotFound);
        return 2;
    }

    BridgeDictionary argument;
    if (withArgument) {
        lua_pushvalue(L, lua_upvalueindex(1));  // fillDictionary
        lua_pushvalue(L, 3);
        lua_pushlightuserdata(L, &argument);
        // No message handler is given, so the error message alone stays on the stack for
        // callStaticMethod to raise.
        if (lua_pcall(L, 2, 0, 0) != 0) return -1;
    }

    BridgeResult result;
    try {
        // A method that takes the argument gets an empty dictionary when no table was passed.
        result = entry->methodWithArgument ? entry->methodWithArgument(argument) : entry->method();
    } catch (const std::exception& e) {
        log("EXCEPTION THROW: %s", e.what());
        pushFailure(L, LuaObjcBridge::kErrorException);
        return 2;
    } catch (...) {
        log("EXCEPTION THROW: unknown exception");
        pushFailure(L, LuaObjcBridge::kErrorException);
        return 2;
    }
    // `true` goes under the converted result, giving the two values the script receives.
    lua_pushboolean(L, 1);
    pushResult(L, result);
    return 2;
}

}  // namespace

int LuaObjcBridge::callStaticMethod(lua_State* L) {
    int results = call(L);
    // lua_error does not return; raising here, after call has returned, leaves no C++ destructor
    // skipped.
    if (results < 0) return lua_error(L);
    return results;
}

void LuaObjcBridge::open(lua_State* L) {
    lua_newtable(L);
    lua_pushcfunction(L, fillDictionary);
    // fillDictionary becomes upvalue 1 of the closure, which is how call reaches it without any
    // global.
    lua_pushcclosure(L, callStaticMethod, 1);
    lua_setfield(L, -2, "callStaticMethod");
    lua_setglobal(L, "LuaObjcBridge");
}

int LuaObjcBridge::retainLuaFunction(lua_State* L, int index) {
    // Relative indices become absolute because the registry tables pushed below would shift them;
    // pseudo-indices such as the registry are left alone.
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;

    pushRegistryTable(L, kFunctionIdTable);
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    int id;
    // A function handed over before keeps its reference; otherwise the next counter value is
    // recorded for it.
    if (lua_type(L, -1) == LUA_TNUMBER) {
        id = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 2);
    } else {
        lua_pop(L, 1);
        id = ++s_lastFunctionId;
        lua_pushvalue(L, index);
        lua_pushinteger(L, id);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }

    pushRegistryTable(L, kFunctionRetainTable);
    lua_pushinteger(L, id);
    lua_rawget(L, -2);
    // lua_tointeger of the nil for a first handover gives 0, so the count becomes 1.
    lua_Integer count = lua_tointeger(L, -1);  // 0 when none yet
    lua_pop(L, 1);
    lua_pushinteger(L, id);
    lua_pushinteger(L, count + 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return id;
}

bool LuaObjcBridge::pushLuaFunctionById(lua_State* L, int functionId) {
    // Zero and negatives are never issued, so no table walk is needed.
    if (functionId <= 0) return false;
    int top = lua_gettop(L);
    lua_pushstring(L, kFunctionIdTable);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    lua_pushnil(L);
    // The id table is keyed by function, so finding a reference takes a full walk over its
    // entries.
    while (lua_next(L, -2)) {
        if (lua_type(L, -1) == LUA_TNUMBER && lua_tointeger(L, -1) == functionId && lua_isfunction(L, -2)) {
            lua_pushvalue(L, -2);
            // The function takes the slot of the id table at top + 1, and everything above is
            // dropped.
            lua_replace(L, top + 1);
            lua_settop(L, top + 1);
            return true;
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return false;
}

}  // namespace cocos2d

int luaopen_luaoc(lua_State* L) {
    cocos2d::LuaObjcBridge::open(L);
    return 0;
}
