// The class-method bridge on classes that the tests register, in this process's
// script state.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/lua/BridgeClassRegistry.h"
#include "engine/lua/LuaEngine.h"
#include "engine/lua/LuaObjcBridge.h"

using namespace cocos2d;

namespace {

// Script values as text: numbers with all their digits, strings quoted, tables with
// their keys sorted.
const char* kDescribe = R"(
local function one(v)
  if type(v) == "number" then return string.format("%.17g", v) end
  if type(v) == "string" then return string.format("%q", v) end
  if type(v) ~= "table" then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys)
  for i, k in ipairs(keys) do keys[i] = k .. "=" .. one(v[k]) end
  return "{" .. table.concat(keys, ",") .. "}"
end
function describe(...)
  local out = {}
  for i = 1, select("#", ...) do out[i] = one((select(i, ...))) end
  return table.concat(out, " ")
end
)";

// Holds a copy of the dictionary from the last "echo" call so that tests can inspect what the
// bridge built from a script table; it persists across tests because they all share one process
// and one script state.
BridgeDictionary s_lastArgument;
// Counts "echo" runs. The number-key test compares this count before and after its calls to show
// that the method body was never reached.
int s_echoCalls = 0;

// Registers the "Probe" methods the tests call, one for each result kind the bridge converts. It
// runs once, from SetUpTestSuite, before any test uses the names.
void registerProbe() {
    auto& r = BridgeClassRegistry::getInstance();
    using M = BridgeClassRegistry::Method;
    // A default BridgeResult reaches the script as nil after the true status, as the "none" case
    // expects.
    r.addClassMethod("Probe", "none", M([] { return BridgeResult(); }));
    r.addClassMethod("Probe", "noObject", M([] { return BridgeResult::object(BridgeObject()); }));
    r.addClassMethod("Probe", "string", M([] { return BridgeResult::object(BridgeObject::string("h\xc3\xa9llo")); }));
    r.addClassMethod("Probe", "yes", M([] { return BridgeResult::object(BridgeObject::boolean(true)); }));
    // A char number of 0 reaches the script as false, just as "plainChar" does; the "yes" boolean
    // reaches it as true.
    r.addClassMethod("Probe", "no", M([] { return BridgeResult::object(BridgeObject::charNumber(0)); }));
    r.addClassMethod("Probe", "intObject", M([] { return BridgeResult::object(BridgeObject::intNumber(-7)); }));
    // Both this float and the double below come back as 0.10000000149011612, the nearest 32-bit
    // float to 0.1.
    r.addClassMethod("Probe", "floatObject", M([] { return BridgeResult::object(BridgeObject::floatNumber(0.1f)); }));
    r.addClassMethod("Probe", "doubleObject", M([] { return BridgeResult::object(BridgeObject::doubleNumber(0.1)); }));
    // The empty object under "e" is left out of the script table, so the expected text shows only
    // a, b and c, with c nested.
    r.addClassMethod("Probe", "dictionary", M([] {
        BridgeDictionary inner;
        inner.set("d", BridgeObject::boolean(true));
        BridgeDictionary outer;
        outer.set("a", BridgeObject::string("x"));
        outer.set("b", BridgeObject::intNumber(2));
        outer.set("c", BridgeObject::dictionary(inner));
        outer.set("e", BridgeObject());
        return BridgeResult::object(BridgeObject::dictionary(outer));
    }));
    // An object of another kind reaches the script as its text, here "<Thing: 0x10>".
    r.addClassMethod("Probe", "other", M([] { return BridgeResult::object(BridgeObject::other("<Thing: 0x10>")); }));
    r.addClassMethod("Probe", "plainChar", M([] { return BridgeResult::charValue(0); }));
    r.addClassMethod("Probe", "plainInt", M([] { return BridgeResult::intValue(42); }));
    r.addClassMethod("Probe", "plainFloat", M([] { return BridgeResult::floatValue(2.5f); }));
    // Gives the script nil and prints "not support return type = d" to stdout, as the unsupported
    // test checks.
    r.addClassMethod("Probe", "unsupported", M([] { return BridgeResult::unsupported("d"); }));
    // A std::exception gives -4 and the console line "EXCEPTION THROW: boom"; the non-exception
    // throw on the next line gives "unknown exception" instead.
    r.addClassMethod("Probe", "throws", M([]() -> BridgeResult { throw std::runtime_error("boom"); }));
    r.addClassMethod("Probe", "throwsAnything", M([]() -> BridgeResult { throw 7; }));
    // "kind" and "kind:" share one base name. A table as the third argument selects the name with
    // ":" appended, and any other third value selects the plain name, so the reply shows which one
    // ran.
    r.addClassMethod("Probe", "kind", M([] { return BridgeResult::object(BridgeObject::string("none")); }));
    r.addClassMethod("Probe", "kind:", BridgeClassRegistry::MethodWithArgument([](const BridgeDictionary&) {
                         return BridgeResult::object(BridgeObject::string("table"));
                     }));
    // Registered without the ":", reached with a table.
    r.addClassMethod("Probe", "echo", BridgeClassRegistry::MethodWithArgument([](const BridgeDictionary& argument) {
                         // The bridge asks for "echo" only when a table is passed. Passing nil
                         // looks for a no-argument "echo", which is not registered, and fails with
                         // -5.
                         ++s_echoCalls;
                         s_lastArgument = argument;
                         return BridgeResult();
                     }));
    // Script numbers 42 and 7 reach the registry as their text, so `callStaticMethod(42, 7, nil)`
    // finds this method and returns 1.
    r.addClassMethod("42", "7", M([] { return BridgeResult::intValue(1); }));
}

// All tests share the one script state owned by the LuaEngine singleton, so anything a test leaves
// on the stack or in globals is seen by the tests after it.
class BridgeTest : public testing::Test {
protected:
    // Runs once before the suite: it defines the global describe and registers Probe. An ASSERT
    // here returns only from this function.
    static void SetUpTestSuite() {
        L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
        ASSERT_EQ(luaL_dostring(L, kDescribe), 0);
        registerProbe();
    }

    // Runs the chunk and describes what it returns; a script error reads "error: ...".
    static std::string run(const std::string& chunk) {
        // Remembers the stack height so that the stack can be restored to it at the end, whatever
        // the chunk returned or left behind.
        int top = lua_gettop(L);
        std::string text;
        // On a load or runtime failure the error message is the top value, and it is read from
        // there.
        if (luaL_loadstring(L, chunk.c_str()) || lua_pcall(L, 0, LUA_MULTRET, 0)) {
            text = std::string("error: ") + lua_tostring(L, -1);
        } else {
            // Describe is pushed and moved below the chunk's results, so the call passes every
            // result as an argument. For example, with results true and 42 above top, there are 2
            // arguments and the text is "true 42".
            lua_getglobal(L, "describe");
            lua_insert(L, top + 1);
            lua_call(L, lua_gettop(L) - top - 1, 1);
            text = lua_tostring(L, -1);
        }
        // Drops describe's text and everything above the saved height, leaving the stack as it was
        // found.
        lua_settop(L, top);
        return text;
    }

    // Set in SetUpTestSuite and used by every test and by run.
    static lua_State* L;
};

lua_State* BridgeTest::L = nullptr;

}  // namespace

// Every case passes nil as the third argument, because a call with only two values fails with -1.
TEST_F(BridgeTest, ResultsConvertByTheirType) {
    struct Case {
        const char* method;
        const char* expected;
    } cases[] = {
        {"none", "true nil"},
        {"noObject", "true nil"},
        {"string", "true \"h\xc3\xa9llo\""},
        {"yes", "true true"},
        {"no", "true false"},
        {"intObject", "true -7"},
        {"floatObject", "true 0.10000000149011612"},
        {"doubleObject", "true 0.10000000149011612"},  // through a 32-bit float too
        {"dictionary", "true {a=\"x\",b=2,c={d=true}}"},
        {"other", "true \"<Thing: 0x10>\""},
        {"plainChar", "true false"},
        {"plainInt", "true 42"},
        {"plainFloat", "true 2.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(std::string("return LuaObjcBridge.callStaticMethod('Probe', '") + c.method + "', nil)"),
                  c.expected)
            << c.method;
}

// The bridge prints its notice with stdout, which is captured here so the exact text can be
// compared.
TEST_F(BridgeTest, UnsupportedResultTypeGivesNilAndSaysSo) {
    testing::internal::CaptureStdout();
    std::string result = run("return LuaObjcBridge.callStaticMethod('Probe', 'unsupported', nil)");
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, "true nil");
    EXPECT_EQ(console, "not support return type = d\n");
}

// The codes as the cases show them: -1 for a wrong argument count or a class or method that is
// neither string nor number, -2 for an unknown class, -3 for a method name that is empty, holds a
// NUL or is not UTF-8, and -5 for no method of that name.
TEST_F(BridgeTest, FailuresGiveFalseAndACode) {
    struct Case {
        const char* arguments;
        const char* expected;
    } cases[] = {
        {"'Probe', 'plainInt'", "false -1"},  // two values, even though a method would fit
        {"'Probe', 'plainInt', nil, nil", "false -1"},
        {"", "false -1"},
        {"{}, 'plainInt', nil", "false -1"},
        {"'Probe', true, nil", "false -1"},
        {"'Probe', nil, nil", "false -1"},
        {"42, 7, nil", "true 1"},  // numbers stand for their text
        {"'NoSuchClass', 'plainInt', nil", "false -2"},
        {"'Probe\\0', 'plainInt', nil", "false -2"},
        {"'NoSuchClass', '', nil", "false -2"},  // the class is looked up first
        {"'Probe', '', nil", "false -3"},
        {"'Probe', 'plain\\0Int', nil", "false -3"},
        {"'Probe', '\\255\\254', nil", "false -3"},  // not UTF-8
        {"'Probe', 'caf\\195\\169', nil", "false -5"},
        {"'Probe', 'missing', nil", "false -5"},
        {"'Probe', 'plainInt', {}", "false -5"},  // a table asks for 'plainInt:'
        {"'Probe', 'echo', nil", "false -5"},     // and no table for 'echo'
        {"'Probe', 'kind', nil", "true \"none\""},
        {"'Probe', 'kind', 'a string'", "true \"none\""},  // not a table: no argument
        {"'Probe', 'kind', 5", "true \"none\""},
        {"'Probe', 'kind', {}", "true \"table\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(std::string("return LuaObjcBridge.callStaticMethod(") + c.arguments + ")"), c.expected)
            << c.arguments;
}

// Both calls run under one capture, so the two console lines must appear in this order.
TEST_F(BridgeTest, AnExceptionFromAMethodGivesMinusFourAndAConsoleLine) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(run("return LuaObjcBridge.callStaticMethod('Probe', 'throws', nil)"), "false -4");
    EXPECT_EQ(run("return LuaObjcBridge.callStaticMethod('Probe', 'throwsAnything', nil)"), "false -4");
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "EXCEPTION THROW: boom\nEXCEPTION THROW: unknown exception\n");
    // The state is fine afterwards.
    EXPECT_EQ(run("return LuaObjcBridge.callStaticMethod('Probe', 'plainInt', nil)"), "true 42");
}

// The table has 11 keys of mixed kinds; each assertion below shows how one kind is carried over or
// dropped.
TEST_F(BridgeTest, TheTableArrivesAsAStringKeyedDictionary) {
    std::string result = run(R"(
        return LuaObjcBridge.callStaticMethod('Probe', 'echo', {
            s = 'h\195\169llo', n = 0.1, big = 16777217, neg = -12.7, yes = true, no = false,
            fn = print, tbl = {}, file = io.stdout, ['1'] = 'one', [true] = 'bool key'})
    )");
    ASSERT_EQ(result, "true nil");
    const BridgeDictionary& a = s_lastArgument;
    // 11 keys minus the nested table, io.stdout and the [true] key leaves 8.
    EXPECT_EQ(a.size(), 8u);  // the table, the userdata and the boolean key are left out
    EXPECT_EQ(a.object("s").kind(), BridgeObject::Kind::string);
    EXPECT_EQ(a.object("s").text(), "h\xc3\xa9llo");
    EXPECT_EQ(a.object("1").text(), "one");
    // Numbers are stored as 32-bit floats: 0.1 reads back as 0.10000000149011612, and 16777217
    // becomes 16777216 because a float holds 24 significant bits.
    EXPECT_EQ(a.object("n").numberType(), BridgeObject::NumberType::floatType);
    EXPECT_EQ(a.doubleValue("n"), 0.10000000149011612);
    EXPECT_EQ(a.doubleValue("big"), 16777216.0);
    // The int read truncates toward zero, so -12.7 gives -12.
    EXPECT_EQ(a.intValue("neg"), -12);
    // Booleans become char numbers, true as 1 and false as 0.
    EXPECT_EQ(a.object("yes").numberType(), BridgeObject::NumberType::charType);
    EXPECT_EQ(a.intValue("yes"), 1);
    EXPECT_EQ(a.intValue("no"), 0);
    // A function becomes an int: its bridge reference id, which starts at 1.
    EXPECT_EQ(a.object("fn").numberType(), BridgeObject::NumberType::intType);
    EXPECT_GE(a.intValue("fn"), 1);
    EXPECT_FALSE(a.contains("tbl"));
    EXPECT_FALSE(a.contains("file"));
    // A missing key reads as a none object, and as 0 through both number reads.
    EXPECT_TRUE(a.object("missing").isNone());
    EXPECT_EQ(a.intValue("missing"), 0);
    EXPECT_EQ(a.doubleValue("missing"), 0.0);
}

// Each table holds a number key, which raises "invalid key to 'next'". The unchanged echo count
// and the empty stack afterwards show that the method never ran and that nothing was left on the
// stack.
TEST_F(BridgeTest, ANumberKeyStopsTheCallBeforeTheMethodRuns) {
    const int calls = s_echoCalls;
    // Number keys beside their own text once made the walk start over for ever.
    for (const char* table : {"{10, 20}", "{a = 1, [2] = 3}", "{[0.5] = 'x'}", "{[1.5] = 2, ['1.5'] = 1}",
                              "{['1.5'] = 1, [1.5] = 2}",
                              "(function() local t = {} for i = 100, 140 do t[i], t[tostring(i)] = 1, 2 end "
                              "return t end)()",
                              "(function() local t = {} for i = 140, 100, -1 do t[tostring(i)], t[i] = 1, 2 end "
                              "return t end)()"}) {
        // pcall turns the error into returned values, so run describes them instead of taking its
        // "error:" path.
        EXPECT_EQ(run(std::string("return pcall(LuaObjcBridge.callStaticMethod, 'Probe', 'echo', ") + table + ")"),
                  "false \"invalid key to 'next'\"")
            << table;
    }
    EXPECT_EQ(s_echoCalls, calls);
    EXPECT_EQ(lua_gettop(L), 0);
}

// The registry maps each function to one id in lua_bridge_function_id and counts how often it was
// passed in lua_bridge_function_id_retain: fn1 passed twice gives 2, and fn2 once gives 1.
TEST_F(BridgeTest, EachDistinctFunctionGetsOneReferenceForGood) {
    int first = 0, second = 0, other = 0;
    ASSERT_EQ(luaL_dostring(L, R"(
        fn1 = function() return 'one' end
        fn2 = function() return 'two' end
        LuaObjcBridge.callStaticMethod('Probe', 'echo', {a = fn1, b = fn2}))"), 0);
    first = s_lastArgument.intValue("a");
    other = s_lastArgument.intValue("b");
    ASSERT_EQ(luaL_dostring(L, "LuaObjcBridge.callStaticMethod('Probe', 'echo', {x = fn1})"), 0);
    second = s_lastArgument.intValue("x");
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    EXPECT_EQ(run("local r = debug.getregistry() return r.lua_bridge_function_id[fn1], "
                  "r.lua_bridge_function_id_retain[r.lua_bridge_function_id[fn1]], "
                  "r.lua_bridge_function_id_retain[r.lua_bridge_function_id[fn2]]"),
              std::to_string(first) + " 2 1");

    // The function comes back by its reference, even once the script has let go of it.
    ASSERT_EQ(luaL_dostring(L, "fn1, fn2 = nil, nil collectgarbage()"), 0);
    // Puts 99 on the stack first, so the checks can show that pushing adds exactly one value above
    // it.
    lua_pushinteger(L, 99);  // something already on the stack stays put
    // Succeeds even after the globals were cleared and a collection ran, because the bridge's
    // registry tables still hold the function.
    ASSERT_TRUE(LuaObjcBridge::pushLuaFunctionById(L, first));
    ASSERT_EQ(lua_gettop(L), 2);
    lua_call(L, 0, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "one");
    lua_pop(L, 1);
    // An id of 0, a negative id and an id never handed out each give false and push nothing.
    for (int id : {0, -1, 1000000}) {
        EXPECT_FALSE(LuaObjcBridge::pushLuaFunctionById(L, id)) << id;
        EXPECT_EQ(lua_gettop(L), 1) << id;
    }
    EXPECT_EQ(lua_tointeger(L, 1), 99);
    // Leaves the stack empty for the tests that follow.
    lua_settop(L, 0);
}

// Numbers truncate toward zero and clamp to INT_MAX and INT_MIN. Strings are read from their
// leading numeric part: the int read stops at the '.', so "-1.5e2x" gives -1 while the double read
// takes "-1.5e2" as -150.
TEST(BridgeObjectTest, ReadsIntegersAndDecimalsAsNumberObjectsAndStringsDo) {
    struct Case {
        BridgeObject object;
        int intValue;
        double doubleValue;
    } cases[] = {
        {BridgeObject::floatNumber(12.7f), 12, 12.699999809265137},
        {BridgeObject::floatNumber(-12.7f), -12, -12.699999809265137},
        {BridgeObject::floatNumber(9.99f), 9, 9.989999771118164},
        {BridgeObject::floatNumber(3e10f), INT_MAX, double(3e10f)},
        {BridgeObject::doubleNumber(-3e10), INT_MIN, -3e10},
        {BridgeObject::string("9.99"), 9, 9.99},
        {BridgeObject::string("  -42abc"), -42, -42},
        {BridgeObject::string("+7"), 7, 7},
        {BridgeObject::string("-1.5e2x"), -1, -150},
        {BridgeObject::string("99999999999"), INT_MAX, 99999999999.0},
        {BridgeObject::string("-99999999999"), INT_MIN, -99999999999.0},
        {BridgeObject::string("abc"), 0, 0},
        {BridgeObject::string(""), 0, 0},
        {BridgeObject::string(".5"), 0, 0.5},
        {BridgeObject::string("1e999"), 1, HUGE_VAL},
        {BridgeObject(), 0, 0},
        {BridgeObject::other("<Thing>"), 0, 0},
    };
    for (const auto& c : cases) {
        // The object's text names the failing case in the message.
        EXPECT_EQ(c.object.intValue(), c.intValue) << c.object.text();
        EXPECT_EQ(c.object.doubleValue(), c.doubleValue) << c.object.text();
    }
}
