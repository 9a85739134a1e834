#pragma once

#include <optional>
#include <string>

// The device's clipboard. The host's console puts text on it and empties it, as the
// device's user would. Main thread only.
class UIPasteboard {
public:
    static UIPasteboard& generalPasteboard();

    // The text on the clipboard; none when it holds none.
    const std::optional<std::string>& string() const { return _string; }
    // No text empties the clipboard.
    void setString(std::optional<std::string> text) { _string = std::move(text); }

private:
    UIPasteboard() = default;

    std::optional<std::string> _string;
};
