#pragma once

#include <map>
#include <string>

namespace cocos2d {

// String records kept in one store file in the application's home. `flush` replaces the
// file atomically, so a crash leaves either the old store or the new one.
// A missing or unreadable store reads as empty, with one console line. Of a damaged one
// every record that reads well is kept; the damaged file stays beside the store as
// "STORE.damaged" ("-2", "-3" ... when that is taken), said in one console line.
class UserDefault {
public:
    static UserDefault* getInstance();
    // Where the store lives; set before the first use. Reloads from that file.
    static void setFilePath(const std::string& path);
    static const std::string& getFilePath();

    std::string getStringForKey(const char* key);
    std::string getStringForKey(const char* key, const std::string& defaultValue);
    void setStringForKey(const char* key, const std::string& value);
    // Writes the store; false (with a console line) when it could not be written.
    bool flush();

private:
    UserDefault() = default;
    void load();

    std::map<std::string, std::string> _values;
};

}  // namespace cocos2d
