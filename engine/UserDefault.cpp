/*
 * Keeps string records in memory and reads and writes them as one store file in a line format.
 * getInstance builds the instance and loads it, and setFilePath reloads it. load sorts the file
 * into four cases: read, missing, damaged at the file level (set aside), or unreadable (remembered
 * so flush refuses to write). A readable file with bad records keeps its good records, has a copy
 * kept aside and is rewritten at once. flush escapes every key and value and replaces the file
 * through a temporary file.
 */
#include "engine/UserDefault.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "libs/console/ConsoleLine.h"
#include "libs/setaside/SetAside.h"
#include "libs/storefile/StoreFile.h"

namespace cocos2d {

// Store format: a header line, then one record per line, "key=value", with "\\", "\n",
// "\r" and "=" written as escapes so any bytes survive.
namespace {

// The first line of every store; a file whose first line differs is treated as not a store.
const char kHeader[] = "tolvo-userdefault 1";

// Empty means no store: load keeps nothing and flush returns false.
std::string s_filePath;
UserDefault* s_instance = nullptr;

// Turns "a=b" followed by a newline into a\eb\n, so a line never holds a raw newline and its first
// raw '=' is the separator.
std::string escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '=': out += "\\e"; break;
            default: out += c;
        }
    }
    return out;
}

// False for a trailing lone backslash or an unknown escape such as "\x", which marks the record as
// damaged.
bool unescape(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
            case '\\': *out += '\\'; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 'e': *out += '='; break;
            default: return false;
        }
    }
    return true;
}

void say(const std::string& line) { console::line("UserDefault", line); }

// The search starts after index 0, so "/a/b/store" makes "/a" and "/a/b" but never the empty path.
// mkdir failures, such as the directory already existing, are ignored.
void makeParentDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
}

}  // namespace

UserDefault* UserDefault::getInstance() {
    if (!s_instance) {
        s_instance = new UserDefault();  // lives until the process ends
        s_instance->load();
    }
    return s_instance;
}

void UserDefault::setFilePath(const std::string& path) {
    s_filePath = path;
    // A reload drops any values that were set but not yet flushed.
    if (s_instance) s_instance->load();
}

const std::string& UserDefault::getFilePath() { return s_filePath; }

void UserDefault::load() {
    // Both are cleared first, so a store that once could not be read becomes writable again after
    // a load that works.
    _values.clear();
    _unreadable.clear();
    if (s_filePath.empty()) return;
    storefile::Contents contents = storefile::read(s_filePath);
    switch (contents.state) {
        case storefile::State::ok: break;
        case storefile::State::missing:
            console::linef("UserDefault", "no store at %s yet, starting empty", s_filePath.c_str());
            return;
        // Nothing is kept and _unreadable stays empty, so the next flush writes a new store in its
        // place.
        case storefile::State::damaged:
            // a link, a FIFO, a device or a file past the bound: kept aside, never read
            storefile::setAside(s_filePath, contents.cause, say);
            return;
        default:
            // What could not be read may still hold records: it is never written over.
            _unreadable = contents.cause;
            console::linef("UserDefault", "can not read %s (%s), starting empty", s_filePath.c_str(),
                           contents.cause.c_str());
            return;
    }
    // Every record that reads well is kept; a damaged file is kept aside for a person to
    // look at, and the store is written again at once so the damage is not met twice.
    std::istringstream in(contents.bytes);
    std::string line;
    // Without the header no line is read, so a file that is not a store gives zero records and
    // goes aside whole.
    const bool isStore = std::getline(in, line) && line == kHeader;
    int damaged = 0;
    while (isStore && std::getline(in, line)) {
        size_t eq = line.find('=');
        std::string key, value;
        // The text is split at the first '='. Escaping makes that '=' the separator, and any later
        // '=' in the line belongs to the value.
        if (eq == std::string::npos || !unescape(line.substr(0, eq), &key) || !unescape(line.substr(eq + 1), &value)) {
            ++damaged;
            continue;
        }
        // When a key appears twice, the later record wins.
        _values[key] = value;
    }
    if (isStore && damaged == 0) return;

    std::string why;
    std::string aside = setaside::keepCopy(s_filePath, &why);
    std::string what = isStore ? "is damaged (" + std::to_string(damaged) + " records unreadable, " +
                                     std::to_string(_values.size()) + " kept)"
                               : "is not a store, starting empty";
    // With no copy kept aside there is no flush, so the damaged file itself is not overwritten.
    if (aside.empty()) {
        console::linef("UserDefault", "%s %s; can not keep a copy of it (%s)", s_filePath.c_str(), what.c_str(),
                       why.c_str());
        return;
    }
    console::linef("UserDefault", "%s %s; kept it as %s", s_filePath.c_str(), what.c_str(), aside.c_str());
    // Rewriting now drops the bad lines, so the next load finds a clean store.
    flush();
}

std::string UserDefault::getStringForKey(const char* key) { return getStringForKey(key, ""); }

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue) {
    // A null key reads and writes as the empty key.
    auto it = _values.find(key ? key : "");
    return it == _values.end() ? defaultValue : it->second;
}

void UserDefault::setStringForKey(const char* key, const std::string& value) { _values[key ? key : ""] = value; }

bool UserDefault::flush() {
    if (s_filePath.empty()) return false;
    // Set by load whenever the file existed but could not be read, so writing over it would lose
    // whatever records it still holds.
    if (!_unreadable.empty()) {
        console::linef("UserDefault", "can not write %s (it could not be read: %s), so it is left as it is",
                       s_filePath.c_str(), _unreadable.c_str());
        return false;
    }
    std::string data = std::string(kHeader) + "\n";
    // std::map orders the keys, so the same records always give the same file.
    for (const auto& [key, value] : _values) data += escape(key) + "=" + escape(value) + "\n";

    makeParentDirectories(s_filePath);
    // The data goes to path + ".tmp" first and then replaces the store, which gives the atomic
    // replace.
    bool ok = storefile::replace(s_filePath, data, s_filePath + ".tmp", say);
    if (!ok) console::linef("UserDefault", "can not write %s (%s)", s_filePath.c_str(), std::strerror(errno));
    return ok;
}

}  // namespace cocos2d
