/*
 * Tests a Lua C module that adds string.pack and string.unpack when it is required. Each test gets
 * a fresh Lua state whose package.preload maps "pack" to luaopen_pack. Chunks run through run or
 * eval, and each result is rendered as text: integral numbers without a fraction, strings through
 * quote with escaped bytes. That way every expectation is a plain string comparison. Table-driven
 * cases check exact packed bytes, unpacked values with the end position, round trips in every byte
 * order, the limit on result count, and the wording of argument errors.
 */
#include "libs/pack/pack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Bytes as a Lua-ish literal, so a mismatch shows exactly which byte differs.
std::string quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        // Printable ASCII other than the double quote and backslash is kept. Every other byte, DEL
        // included, becomes a backslash and three decimal digits, e.g. byte 255 gives \255 and
        // byte 0 gives \000.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            // Eight bytes are enough, because c is at most 255: a backslash, three digits and the
            // terminator.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03u", c);
            out += buf;
        }
    }
    return out + "\"";
}

// Copies the short's bytes as they lie in memory, so the expectation follows the host's byte
// order, e.g. 1 becomes "\1\0" on a little-endian host; used for unprefixed and '=' codes.
std::string nativeShort(short v) {
    std::string s(sizeof v, '\0');
    std::memcpy(s.data(), &v, sizeof v);
    return s;
}

class PackTest : public ::testing::Test {
protected:
    // Only registers the loader, so nothing is added to string until a chunk calls require. The
    // first test relies on this to see string.pack absent beforehand.
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "preload");
        lua_pushcfunction(L, luaopen_pack);
        lua_setfield(L, -2, "pack");
        // Removes the package and preload tables, leaving the stack empty.
        lua_pop(L, 2);
    }
    // Closing the state per test keeps functions one test added to string from reaching the next.
    void TearDown() override { lua_close(L); }

    // Runs a chunk; gives its results joined by ", ", or "error: <message>".
    std::string run(const std::string& code) {
        // Both paths restore the stack to this height, and the chunk's results are exactly the
        // slots above it. The chunk name "=test" makes error messages start with "test:1:", as
        // RejectsBadArguments expects.
        int top = lua_gettop(L);
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            std::string msg = "error: "s + lua_tostring(L, -1);
            lua_settop(L, top);
            return msg;
        }
        std::string out;
        // Results are rendered from the lowest slot up, so they appear in the order the chunk
        // returned them.
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (i > top + 1) out += ", ";
            out += render(i);
        }
        lua_settop(L, top);
        return out;
    }

    // Loading the module in the same chunk means string.pack exists by the time the expression
    // runs.
    std::string eval(const std::string& expr) { return run("require 'pack'; return " + expr); }

    // lua_pushlstring takes the length, so embedded zero bytes reach the chunk's global s intact.
    void setData(const std::string& bytes) {
        lua_pushlstring(L, bytes.data(), bytes.size());
        lua_setglobal(L, "s");
    }

    std::string render(int i) {
        switch (lua_type(L, i)) {
        case LUA_TNUMBER: {
            double x = lua_tonumber(L, i);
            char buf[64];
            // Integral values below 1e19 in magnitude print with no fraction, e.g. 2^63 prints as
            // 9223372036854775808. Others use 17 significant digits with %g trimming zeros, so 1.5
            // prints as 1.5.
            if (x == std::trunc(x) && std::fabs(x) < 1e19)
                std::snprintf(buf, sizeof buf, "%.0f", x);
            else
                std::snprintf(buf, sizeof buf, "%.17g", x);
            return buf;
        }
        case LUA_TSTRING: {
            size_t n = 0;
            const char* p = lua_tolstring(L, i, &n);
            return quote(std::string(p, n));
        }
        case LUA_TBOOLEAN: return lua_toboolean(L, i) ? "true" : "false";
        // Any other type renders as its type name, e.g. "nil".
        default: return luaL_typename(L, i);
        }
    }

    lua_State* L = nullptr;
};

TEST_F(PackTest, RequireAddsFunctionsToStringAndYieldsTrue) {
    EXPECT_EQ(run("local before = string.pack or string.unpack\n"
                  "return before == nil, require 'pack', type(string.pack), type(string.unpack)"),
              R"(true, true, "function", "function")");
}

TEST_F(PackTest, PacksToExactBytes) {
    struct Case {
        const char* args;
        std::string bytes;
    };
    // Among the cases: a byte-order prefix lasts only within one call, a count of 0 skips the
    // letter, spaces and commas are ignored, and '=' switches back to host order mid-format.
    const std::vector<Case> cases = {
        {R"(">h", 1)", "\0\1"s},
        {R"("h", 1)", nativeShort(1)},  // the '>' of the call before must not stick
        {R"("<h", 1)", "\1\0"s},
        {R"("<I", 258)", "\2\1\0\0"s},
        {R"(">I", 258)", "\0\0\1\2"s},
        {R"("<i", -2)", "\376\377\377\377"s},
        {R"("<H", 65535)", "\377\377"s},
        {R"("c", -1)", "\377"s},
        {R"("b", 255)", "\377"s},
        {R"(">l", 1)", "\0\0\0\0\0\0\0\1"s},
        {R"("<L", 2^63)", "\0\0\0\0\0\0\0\200"s},
        {R"(">f", 1.5)", "\77\300\0\0"s},
        {R"(">f", 1e300)", "\177\200\0\0"s},  // infinity
        {R"(">d", 1.5)", "\77\370\0\0\0\0\0\0"s},
        {R"(">n", -2)", "\300\0\0\0\0\0\0\0"s},
        // Integers wrap like C conversions and fractions truncate toward zero.
        {R"("<I", -1)", "\377\377\377\377"s},
        {R"("b", 300)", "\54"s},
        {R"("<i", 2.9)", "\2\0\0\0"s},
        {R"("<i", -2.9)", "\376\377\377\377"s},
        // Strings and their prefixes; only the prefixes follow the byte order.
        {R"("z", "ab")", "ab\0"s},
        {R"("z", "")", "\0"s},
        {R"(">p", "ab")", "\2ab"s},
        {R"("p", string.rep("x", 255))", "\377"s + std::string(255, 'x')},
        {R"(">P", "ab")", "\0\2ab"s},
        {R"("<P", "ab")", "\2\0ab"s},
        {R"(">P", string.rep("x", 65535))", "\377\377"s + std::string(65535, 'x')},
        {R"(">a", "ab")", "\0\0\0\0\0\0\0\2ab"s},
        {R"("<a", "a\0b")", "\3\0\0\0\0\0\0\0a\0b"s},
        {R"("A", "a\0b")", "a\0b"s},
        // Counts repeat, each repetition taking the next value.
        {R"(">i3", 1, 2, 3)", "\0\0\0\1\0\0\0\2\0\0\0\3"s},
        {R"("A2", "ab", "cd")", "abcd"s},
        {R"(">h0h", 7)", "\0\7"s},
        {R"(">h12", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)",
         "\0\1\0\2\0\3\0\4\0\5\0\6\0\7\0\10\0\11\0\12\0\13\0\14"s},
        {R"("> h, ,h", 1, 2)", "\0\1\0\2"s},
        {R"(">h=h<h", 1, 1, 1)", "\0\1"s + nativeShort(1) + "\1\0"s},
        {R"("")", ""s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Both sides go through quote, so a failure shows the differing bytes escaped.
        EXPECT_EQ(eval("string.pack("s + c.args + ")"), quote(c.bytes));
    }
}

TEST_F(PackTest, UnpacksFromExactBytes) {
    struct Case {
        std::string data;
        const char* args;  // after the data argument
        const char* results;
    };
    // The first result is one past the last byte read, e.g. "\0\1" with ">h" gives 3 then 1. For
    // "\0\1\0" with ">hh" the second h needs bytes 3 and 4 but only byte 3 exists, so only 3 and 1
    // come back. A start past the end returns just that start.
    const std::vector<Case> cases = {
        {"\0\1"s, R"(">h")", "3, 1"},
        {"\1\0"s, R"("<h")", "3, 1"},
        {"\2\1\0\0"s, R"("<I")", "5, 258"},
        {"\0\0\1\2"s, R"(">I")", "5, 258"},
        {"\377\377\377\377"s, R"("<i")", "5, -1"},
        {"\377\377\377\377"s, R"("<I")", "5, 4294967295"},
        {"\377\177"s, R"("<h")", "3, 32767"},
        {"\377"s, R"("c")", "2, -1"},
        {"\377"s, R"("b")", "2, 255"},
        {"\0\0\0\0\0\0\0\200"s, R"("<L")", "9, 9223372036854775808"},
        {"\377\377\377\377\377\377\377\377"s, R"("<l")", "9, -1"},
        {"\77\300\0\0"s, R"(">f")", "5, 1.5"},
        {"\77\370\0\0\0\0\0\0"s, R"(">d")", "9, 1.5"},
        {"\300\0\0\0\0\0\0\0"s, R"(">n")", "9, -2"},
        {"\2abX"s, R"("p")", R"(4, "ab")"},
        {"\0\2ab"s, R"(">P")", R"(5, "ab")"},
        {"\2\0ab"s, R"("<P")", R"(5, "ab")"},
        {"\0\0\0\0\0\0\0\2ab"s, R"(">a")", R"(11, "ab")"},
        {"ab\0cd\0"s, R"("z2")", R"(7, "ab", "cd")"},
        {"\0x"s, R"("z")", R"(2, "")"},
        // 'A' takes a byte count, or the rest of the string.
        {"abcdef"s, R"("A2A")", R"(7, "ab", "cdef")"},
        {"abc"s, R"("A0A")", R"(4, "", "abc")"},
        {"\0\1\0\2\0\3"s, R"(">h3")", "7, 1, 2, 3"},
        {"\0\1\0\2"s, R"("> h, h")", "5, 1, 2"},
        {"\0\1"s + nativeShort(1), R"(">h=h")", "5, 1, 1"},
        {nativeShort(1), R"("h")", "3, 1"},
        // Starting positions.
        {"xx\0\1"s, R"(">h", 3)", "5, 1"},
        {"ab"s, R"("c", 3)", "3"},
        {"ab"s, R"("c", 10)", "10"},
        // Running out of data stops quietly at the last whole value.
        {""s, R"("i")", "1"},
        {"\0\1\0"s, R"(">hh")", "3, 1"},
        {"\0\1\0"s, R"(">h3")", "3, 1"},
        {"abc"s, R"("A4")", "1"},
        {"ab"s, R"("A2A")", R"(3, "ab")"},
        {"ab"s, R"("z")", "1"},
        {"\5ab"s, R"("p")", "1"},
        {"\0\5ab"s, R"(">P")", "1"},
        {"\0\1\3ab"s, R"(">hp")", "3, 1"},
        {"\377\377\377\377\377\377\377\377ab"s, R"("<a")", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(quote(c.data) + " " + c.args);
        // The data must be set before eval, because the chunk refers to s.
        setData(c.data);
        EXPECT_EQ(eval("string.unpack(s, "s + c.args + ")"), c.results);
    }
}

// Every letter in every byte order, read back from an odd offset so that
// multi-byte values are unaligned.
TEST_F(PackTest, RoundTripsEveryLetter) {
    // The 16 values match the 16 letters of f one to one, and each sits at an edge of its letter's
    // range or is exactly representable, so equality must hold. A comes last because it takes the
    // rest of the string. Starting at 2 skips the "x", and r[1] being #s + 1 shows every byte was
    // consumed.
    EXPECT_EQ(eval(R"((function()
        local values = {-128, 255, -32768, 65535, -2147483648, 4294967295, -2^53, 2^53,
                        0.5, 0.1, -1e300, "zz", "", "P\0P", "a", "tail"}
        for _, order in ipairs{"<", ">", "="} do
            local f = order .. "cbhHiIlLfdnzpPaA"
            local s = "x" .. string.pack(f, unpack(values))
            local r = {string.unpack(s, f, 2)}
            if r[1] ~= #s + 1 then return order .. " ended at " .. r[1] end
            for i = 1, #values do
                if r[i + 1] ~= values[i] then return order .. " value " .. i .. ": " .. tostring(r[i + 1]) end
            end
        end
        return "ok"
    end)())"),
              R"("ok")");
}

TEST_F(PackTest, UnpacksAsManyValuesAsTheStackAllows) {
    // 5000 characters plus the end position give 5001 results, while 100000 values cannot fit on
    // the stack and raise the overflow error.
    EXPECT_EQ(eval(R"(select("#", string.unpack(string.rep("x", 5000), "c5000")))"), "5001");
    EXPECT_EQ(eval(R"(string.unpack(string.rep("x", 100000), "c100000"))"),
              "error: stack overflow (too many results to unpack)");
}

TEST_F(PackTest, RejectsBadArguments) {
    struct Case {
        const char* code;
        const char* error;
    };
    // For pack the format is argument #1 and values start at #2; for unpack the data is #1 and the
    // format #2. "<3i" fails because a count may only follow a letter.
    const std::vector<Case> cases = {
        {R"(string.pack("i", "x"))", "bad argument #2 to 'pack' (number expected, got string)"},
        {R"(string.pack("ii", 1))", "bad argument #3 to 'pack' (number expected, got no value)"},
        {R"(string.pack("h2z", 1, 2, {}))", "bad argument #4 to 'pack' (string expected, got table)"},
        {R"(string.pack("x", 1))", "bad argument #1 to 'pack' (bad code `x')"},
        {R"(string.pack("<3i", 1))", "bad argument #1 to 'pack' (bad code `3')"},
        {R"(string.unpack("abc", "c x"))", "bad argument #2 to 'unpack' (bad code `x')"},
        {R"(string.unpack("", "iQ"))", "bad argument #2 to 'unpack' (bad code `Q')"},
        {R"(string.unpack({}, "c"))", "bad argument #1 to 'unpack' (string expected, got table)"},
        {R"(string.unpack("abc", "c", 0))", "bad argument #3 to 'unpack' (initial position must be at least 1)"},
        {R"(string.pack("p", string.rep("x", 256)))", "bad argument #2 to 'pack' (string too long for `p')"},
        {R"(string.pack("P", string.rep("x", 65536)))", "bad argument #2 to 'pack' (string too long for `P')"},
        {R"(string.pack("z", "a\0b"))", "bad argument #2 to 'pack' (string contains zeros)"},
        {R"(string.pack("i", 0/0))", "bad argument #2 to 'pack' (number out of range)"},
        {R"(string.pack("L", 2^64))", "bad argument #2 to 'pack' (number out of range)"},
        {R"(string.pack("l", -math.huge))", "bad argument #2 to 'pack' (number out of range)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A statement, not `return f()`: a tail call would hide the function's name.
        EXPECT_EQ(run("require 'pack'; "s + c.code), "error: test:1: "s + c.error);
    }
}

}  // namespace
