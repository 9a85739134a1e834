#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kits::analytics {

// One analytics event as a line of JSON: {"time": <unix seconds.millis>, "event": NAME,
// then the values added, in order}.
class EventLine {
public:
    explicit EventLine(const char* event);

    // Absent is written as null.
    EventLine& add(const char* key, const std::optional<std::string>& value);
    // The shortest text that reads back as the same double; NaN and infinities,
    // which JSON cannot hold, as null.
    EventLine& add(const char* key, double value);
    EventLine& add(const char* key, std::int32_t value);

    // The line, ending in "}\n".
    std::string text() const;

private:
    void addKey(const char* key);

    std::string text_;
};

}  // namespace kits::analytics
