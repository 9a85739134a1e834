#pragma once

#include <string>

namespace kits::voice {

// A user of the voice service, known by name. An empty name is nobody.
struct VoiceUser {
    std::string name;
};

}  // namespace kits::voice
