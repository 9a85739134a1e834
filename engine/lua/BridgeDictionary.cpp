/*
 * Looks up a dictionary key and hands back one shared static empty object when the key is missing.
 */
#include "engine/lua/BridgeDictionary.h"

namespace cocos2d {

const BridgeObject& BridgeDictionary::object(std::string_view key) const {
    static const BridgeObject none;
    auto it = _entries.find(key);
    return it == _entries.end() ? none : it->second;
}

}  // namespace cocos2d
