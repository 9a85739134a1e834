#pragma once

#include <string>

namespace kits::voice {

// The media part of a message.
struct VoiceMedia {
    int type = 0;          // 2 for voice
    std::string url;       // where the service holds it
    std::string path;      // the file on this device
    int duration = 0;      // milliseconds
};

}  // namespace kits::voice
