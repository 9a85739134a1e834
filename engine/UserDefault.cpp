#include "engine/UserDefault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/Console.h"

namespace cocos2d {

// Store format: a header line, then one record per line, "key=value", with "\\", "\n",
// "\r" and "=" written as escapes so any bytes survive.
namespace {

const char kHeader[] = "tolvo-userdefault 1";

std::string s_filePath;
UserDefault* s_instance = nullptr;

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

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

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
    if (s_instance) s_instance->load();
}

const std::string& UserDefault::getFilePath() { return s_filePath; }

void UserDefault::load() {
    _values.clear();
    if (s_filePath.empty()) return;
    errno = 0;
    std::ifstream in(s_filePath, std::ios::binary);
    if (!in) {
        int error = errno;
        if (error == ENOENT)
            log("UserDefault: no store at %s yet, starting empty", s_filePath.c_str());
        else
            log("UserDefault: can not read %s (%s), starting empty", s_filePath.c_str(), std::strerror(error));
        return;
    }
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        log("UserDefault: %s is not a store, starting empty", s_filePath.c_str());
        return;
    }
    std::map<std::string, std::string> values;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        std::string key, value;
        if (eq == std::string::npos || !unescape(line.substr(0, eq), &key) || !unescape(line.substr(eq + 1), &value)) {
            log("UserDefault: %s is damaged, starting empty", s_filePath.c_str());
            return;
        }
        values[key] = value;
    }
    _values = std::move(values);
}

std::string UserDefault::getStringForKey(const char* key) { return getStringForKey(key, ""); }

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue) {
    auto it = _values.find(key ? key : "");
    return it == _values.end() ? defaultValue : it->second;
}

void UserDefault::setStringForKey(const char* key, const std::string& value) { _values[key ? key : ""] = value; }

bool UserDefault::flush() {
    if (s_filePath.empty()) return false;
    std::string data = std::string(kHeader) + "\n";
    for (const auto& [key, value] : _values) data += escape(key) + "=" + escape(value) + "\n";

    makeParentDirectories(s_filePath);
    std::string temp = s_filePath + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    if (fd >= 0) ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), s_filePath.c_str()) == 0;
    if (!ok) {
        log("UserDefault: can not write %s (%s)", s_filePath.c_str(), std::strerror(errno));
        ::unlink(temp.c_str());
    }
    return ok;
}

}  // namespace cocos2d
