/*
 * Loads the bundle's .strings tables and answers key lookups from them. strings parses a table the
 * first time it is asked for, using three scanners that share one cursor: skipBlanksAndComments
 * skips whitespace and comments, quoted reads one string literal, and expect consumes one
 * punctuation character. Each table is cached in _tables under its file name, and setBundlePath
 * empties that cache.
 */
#include "device/NSBundle.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "libs/console/ConsoleLine.h"

// A function-local static, built on the first call and shared by every caller.
NSBundle* NSBundle::mainBundle() {
    static NSBundle s_bundle;
    return &s_bundle;
}

void NSBundle::setBundlePath(const std::string& path) {
    _path = path;
    // Cached tables were read from the old folder, so clearing them makes the next lookup read
    // from the new path.
    _tables.clear();
}

namespace {

void skipBlanksAndComments(const std::string& text, size_t* i) {
    while (*i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[*i]))) {
            ++*i;
        } else if (text.compare(*i, 2, "//") == 0) {
            size_t end = text.find('\n', *i);
            *i = end == std::string::npos ? text.size() : end + 1;
        } else if (text.compare(*i, 2, "/*") == 0) {
            size_t end = text.find("*/", *i + 2);
            *i = end == std::string::npos ? text.size() : end + 2;
        } else {
            return;
        }
    }
}

// Reads one double-quoted literal into *out. Backslash n, t and r become their control characters,
// and any other escaped character stands for itself. It returns false when no quote opens the
// literal or the text ends before the closing quote.
bool quoted(const std::string& text, size_t* i, std::string* out) {
    skipBlanksAndComments(text, i);
    if (*i >= text.size() || text[*i] != '"') return false;
    out->clear();
    for (++*i; *i < text.size(); ++*i) {
        char c = text[*i];
        if (c == '"') {
            ++*i;
            return true;
        }
        if (c == '\\') {
            if (++*i >= text.size()) return false;
            c = text[*i];
            if (c == 'n') c = '\n';
            else if (c == 't') c = '\t';
            else if (c == 'r') c = '\r';
        }
        *out += c;
    }
    return false;
}

bool expect(const std::string& text, size_t* i, char c) {
    skipBlanksAndComments(text, i);
    if (*i >= text.size() || text[*i] != c) return false;
    ++*i;
    return true;
}

}  // namespace

const std::map<std::string, std::string>& NSBundle::strings(const std::string& table) const {
    std::string name = (table.empty() ? "Localizable" : table) + ".strings";
    // operator[] creates an empty slot on first use. Filling the slot before the file is read
    // means a missing or damaged table stays cached as empty and is never read again.
    auto& slot = _tables[name];
    if (slot) return *slot;
    slot.emplace();
    std::ifstream in(_path + "/" + name, std::ios::binary);
    if (!in) return *slot;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // A leading UTF-8 byte order mark is dropped so that it is not taken for text before the first
    // key.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    size_t i = 0;
    std::map<std::string, std::string> entries;
    for (skipBlanksAndComments(text, &i); i < text.size(); skipBlanksAndComments(text, &i)) {
        std::string key, value;
        // One malformed entry discards the whole table: the entries parsed so far never reach the
        // slot, which stays empty.
        if (!quoted(text, &i, &key) || !expect(text, &i, '=') || !quoted(text, &i, &value) || !expect(text, &i, ';')) {
            console::line("NSBundle", _path + "/" + name + " is damaged, its keys stay untranslated");
            return *slot;
        }
        // A repeated key keeps its last value.
        entries[key] = value;
    }
    slot = std::move(entries);
    return *slot;
}

std::string NSBundle::localizedStringForKey(const std::string& key, const std::string& value,
                                            const std::string& table) const {
    const auto& entries = strings(table);
    if (auto it = entries.find(key); it != entries.end()) return it->second;
    return value.empty() ? key : value;
}
