/*
 * Holds one voice service message: sender, receiver, whether it is text or voice, its text and its
 * media.
 */
#pragma once

#include <string>

#include "kits/voice/VoiceMedia.h"
#include "kits/voice/VoiceUser.h"

namespace kits::voice {

enum VoiceMessageType : int { kTextMessage = 0, kVoiceMessage = 2 };

struct VoiceMessage {
    VoiceUser sender;
    VoiceUser receiver;
    int type = kTextMessage;
    std::string text;
    VoiceMedia media;
};

}  // namespace kits::voice
