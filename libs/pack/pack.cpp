#include "pack.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

enum class Order { little, big };

constexpr Order kNative = std::endian::native == std::endian::little ? Order::little : Order::big;

bool isIgnored(char c) { return c == ' ' || c == ','; }

bool setsOrder(char c, Order& order) {
    switch (c) {
    case '<': order = Order::little; return true;
    case '>': order = Order::big; return true;
    case '=': order = kNative; return true;
    default: return false;
    }
}

bool isValueLetter(char c) { return c != '\0' && std::strchr("zpPaAfdncbhHiIlL", c) != nullptr; }

[[noreturn]] void badCode(lua_State* L, int formatArg, char c) {
    luaL_argerror(L, formatArg, lua_pushfstring(L, "bad code `%c'", c));
    std::abort();  // luaL_argerror does not return
}

struct Count {
    bool given = false;
    std::size_t n = 1;
};

// Digits right after a letter; saturates so an absurd count simply runs out of
// values or data instead of wrapping to a small one.
Count readCount(const char*& p) {
    Count c;
    if (*p < '0' || *p > '9') return c;
    c.given = true;
    c.n = 0;
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    for (; *p >= '0' && *p <= '9'; ++p) {
        std::size_t d = static_cast<std::size_t>(*p - '0');
        c.n = c.n > (kMax - d) / 10 ? kMax : c.n * 10 + d;
    }
    return c;
}

// Byte-wise copies keep unaligned data and the chosen byte order safe on any host.
void putBytes(luaL_Buffer* b, const void* v, std::size_t n, Order order) {
    char tmp[sizeof(std::uint64_t)];
    std::memcpy(tmp, v, n);
    if (order != kNative) std::reverse(tmp, tmp + n);
    luaL_addlstring(b, tmp, n);
}

template <class T>
void putValue(luaL_Buffer* b, T v, Order order) {
    static_assert(sizeof(T) <= sizeof(std::uint64_t));
    putBytes(b, &v, sizeof v, order);
}

template <class T>
T getValue(const char* s, Order order) {
    char tmp[sizeof(T)];
    std::memcpy(tmp, s, sizeof tmp);
    if (order != kNative) std::reverse(tmp, tmp + sizeof tmp);
    T v;
    std::memcpy(&v, tmp, sizeof v);
    return v;
}

// A plain C cast from an out-of-range double is undefined, so truncate, reduce
// modulo 2^64 where the value fits in 64 bits (so -1 packs as all ones), and
// refuse what has no integer value at all.
template <class T>
T toInteger(lua_State* L, int arg) {
    lua_Number x = std::trunc(luaL_checknumber(L, arg));
    std::uint64_t bits = 0;
    if (x >= -0x1p63 && x < 0x1p63)
        bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(x));
    else if (x >= 0 && x < 0x1p64)
        bits = static_cast<std::uint64_t>(x);
    else
        luaL_argerror(L, arg, "number out of range");
    return static_cast<T>(bits);
}

float toFloat(lua_Number x) {
    // Beyond FLT_MAX plus half an ulp the nearest float is infinity; say so
    // explicitly rather than rely on an out-of-range conversion.
    constexpr double kOverflow = 0x1.ffffffp127;
    if (x >= kOverflow) return std::numeric_limits<float>::infinity();
    if (x <= -kOverflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

void packValue(lua_State* L, luaL_Buffer* b, char c, int arg, Order order) {
    switch (c) {
    case 'f': putValue(b, toFloat(luaL_checknumber(L, arg)), order); return;
    case 'd':
    case 'n': putValue(b, static_cast<double>(luaL_checknumber(L, arg)), order); return;
    case 'c': putValue(b, toInteger<signed char>(L, arg), order); return;
    case 'b': putValue(b, toInteger<unsigned char>(L, arg), order); return;
    case 'h': putValue(b, toInteger<short>(L, arg), order); return;
    case 'H': putValue(b, toInteger<unsigned short>(L, arg), order); return;
    case 'i': putValue(b, toInteger<int>(L, arg), order); return;
    case 'I': putValue(b, toInteger<unsigned int>(L, arg), order); return;
    case 'l': putValue(b, toInteger<long>(L, arg), order); return;
    case 'L': putValue(b, toInteger<unsigned long>(L, arg), order); return;
    default: break;
    }
    std::size_t len = 0;
    const char* s = luaL_checklstring(L, arg, &len);
    switch (c) {
    case 'z':
        // An inner zero would cut the string short when read back.
        if (std::memchr(s, '\0', len) != nullptr) luaL_argerror(L, arg, "string contains zeros");
        luaL_addlstring(b, s, len);
        luaL_addchar(b, '\0');
        return;
    case 'p':
        if (len > std::numeric_limits<unsigned char>::max()) luaL_argerror(L, arg, "string too long for `p'");
        putValue(b, static_cast<unsigned char>(len), order);
        break;
    case 'P':
        if (len > std::numeric_limits<unsigned short>::max()) luaL_argerror(L, arg, "string too long for `P'");
        putValue(b, static_cast<unsigned short>(len), order);
        break;
    case 'a': putValue(b, len, order); break;
    default: break;  // 'A': no prefix
    }
    luaL_addlstring(b, s, len);
}

int pack(lua_State* L) {
    const char* f = luaL_checkstring(L, 1);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    Order order = kNative;
    int arg = 2;
    while (char c = *f++) {
        if (isIgnored(c) || setsOrder(c, order)) continue;
        if (!isValueLetter(c)) badCode(L, 1, c);
        Count count = readCount(f);
        for (std::size_t i = 0; i < count.n; ++i) packValue(L, &b, c, arg++, order);
    }
    luaL_pushresult(&b);
    return 1;
}

struct Reader {
    const char* s;
    std::size_t len;
    std::size_t pos;  // 0-based; may start past the end

    bool has(std::size_t n) const { return pos <= len && len - pos >= n; }

    template <class T>
    bool read(T& v, Order order) {
        if (!has(sizeof(T))) return false;
        v = getValue<T>(s + pos, order);
        pos += sizeof(T);
        return true;
    }

    bool readString(std::size_t n, const char*& out) {
        if (!has(n)) return false;
        out = s + pos;
        pos += n;
        return true;
    }
};

void pushResult(lua_State* L) { luaL_checkstack(L, 1, "too many results to unpack"); }

// Pushes one value, or returns false (pushing nothing and leaving the position
// alone) when it does not fit in the data left.
bool unpackValue(lua_State* L, Reader& r, char c, Order order) {
    Reader start = r;
    auto number = [&](auto v) {
        if (!r.read(v, order)) return false;
        pushResult(L);
        lua_pushnumber(L, static_cast<lua_Number>(v));
        return true;
    };
    auto str = [&](std::size_t n) {
        const char* p = nullptr;
        if (!r.readString(n, p)) {
            r = start;
            return false;
        }
        pushResult(L);
        lua_pushlstring(L, p, n);
        return true;
    };
    switch (c) {
    case 'f': return number(float{});
    case 'd':
    case 'n': return number(double{});
    case 'c': return number(static_cast<signed char>(0));
    case 'b': return number(static_cast<unsigned char>(0));
    case 'h': return number(short{});
    case 'H': return number(static_cast<unsigned short>(0));
    case 'i': return number(int{});
    case 'I': return number(0u);
    case 'l': return number(0l);
    case 'L': return number(0ul);
    case 'p': {
        unsigned char n = 0;
        return r.read(n, order) && str(n);
    }
    case 'P': {
        unsigned short n = 0;
        return r.read(n, order) && str(n);
    }
    case 'a': {
        std::size_t n = 0;
        return r.read(n, order) && str(n);
    }
    case 'z': {
        if (!r.has(1)) return false;
        const void* end = std::memchr(r.s + r.pos, '\0', r.len - r.pos);
        if (end == nullptr) return false;
        std::size_t n = static_cast<std::size_t>(static_cast<const char*>(end) - (r.s + r.pos));
        str(n);
        ++r.pos;  // the terminator
        return true;
    }
    default: return false;
    }
}

int unpack(lua_State* L) {
    std::size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    const char* f = luaL_checkstring(L, 2);
    lua_Integer init = luaL_optinteger(L, 3, 1);
    if (init < 1) luaL_argerror(L, 3, "initial position must be at least 1");
    Reader r{s, len, static_cast<std::size_t>(init - 1)};
    int base = lua_gettop(L);
    Order order = kNative;
    // Once the data runs out the rest of the format is still checked, so a
    // typo is reported whatever the input.
    bool stopped = r.pos >= len;
    while (char c = *f++) {
        if (isIgnored(c) || setsOrder(c, order)) continue;
        if (!isValueLetter(c)) badCode(L, 2, c);
        Count count = readCount(f);
        if (stopped) continue;
        if (c == 'A') {
            // The count is a byte count here, not a repeat.
            std::size_t n = count.given ? count.n : len - r.pos;
            const char* p = nullptr;
            if (r.readString(n, p)) {
                pushResult(L);
                lua_pushlstring(L, p, n);
            } else {
                stopped = true;
            }
        } else {
            for (std::size_t i = 0; i < count.n && !stopped; ++i)
                stopped = !unpackValue(L, r, c, order);
        }
        if (r.pos >= len) stopped = true;
    }
    int values = lua_gettop(L) - base;
    pushResult(L);
    lua_pushinteger(L, static_cast<lua_Integer>(r.pos + 1));
    lua_insert(L, base + 1);
    return values + 1;
}

const luaL_Reg kFunctions[] = {
    {"pack", pack},
    {"unpack", unpack},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_pack(lua_State* L) {
    // Same lookup the string library itself uses: package.loaded.string, else a new global.
    luaL_register(L, LUA_STRLIBNAME, kFunctions);
    lua_pop(L, 1);
    return 0;
}
