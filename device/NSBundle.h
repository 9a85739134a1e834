#pragma once

#include <map>
#include <optional>
#include <string>

// The application's bundle: the game folder. Its strings table "Localizable.strings"
// (UTF-8, lines of "key" = "value";) translates keys when it is there.
class NSBundle {
public:
    static NSBundle* mainBundle();

    const std::string& bundlePath() const { return _path; }
    void setBundlePath(const std::string& path);

    // The translation of `key` in `table` (empty: the default table); else `value`, and
    // when that is empty the key itself.
    std::string localizedStringForKey(const std::string& key, const std::string& value,
                                      const std::string& table) const;

private:
    NSBundle() = default;
    const std::map<std::string, std::string>& strings(const std::string& table) const;

    std::string _path;
    mutable std::map<std::string, std::optional<std::map<std::string, std::string>>> _tables;
};
