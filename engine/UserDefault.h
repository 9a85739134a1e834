#pragma once

#include <map>
#include <string>

namespace cocos2d {

// String records kept in one store file in the application's home. `flush` replaces the
// file atomically, so a crash leaves either the old store or the new one.
// A missing or unreadable store reads as empty, with one console line; one that can't be
// read is never written over (each flush fails with a line). Of a damaged one every record
// that reads well is kept; the damaged file stays beside the store as "STORE.damaged"
// ("-2", "-3" ... when that is taken), said in one console line. A link, a FIFO, a device
// or a file past 16 MiB at the store's name is set aside unread and the store starts empty.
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
    std::string _unreadable;  // why the store could not be read; it is not written then
};

}  // namespace cocos2d
