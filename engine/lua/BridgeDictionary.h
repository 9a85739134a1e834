#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/lua/BridgeObject.h"

namespace cocos2d {

// The one argument that a script hands to a class method: a table made into a
// string-keyed dictionary. A missing key reads as no object, so as 0 and 0.0.
class BridgeDictionary {
public:
    using Entries = std::map<std::string, BridgeObject, std::less<>>;

    void set(std::string key, BridgeObject value) { _entries.insert_or_assign(std::move(key), std::move(value)); }

    bool contains(std::string_view key) const { return _entries.find(key) != _entries.end(); }
    // No object when the key is missing.
    const BridgeObject& object(std::string_view key) const;
    int intValue(std::string_view key) const { return object(key).intValue(); }
    double doubleValue(std::string_view key) const { return object(key).doubleValue(); }

    const Entries& entries() const { return _entries; }
    size_t size() const { return _entries.size(); }

private:
    Entries _entries;
};

}  // namespace cocos2d
