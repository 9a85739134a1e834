#pragma once

#include "kits/voice/VoiceMessage.h"

namespace kits::voice {

// Receives the voice kit's reports, always on the main thread and never inside the call
// that caused them. Every operation is optional.
class VoiceListener {
public:
    virtual void onLogin(int code) {}
    virtual void onLogout(int code) {}
    virtual void onSendMessage(int code, const VoiceMessage& message) {}
    virtual void onDownloadMediaInMessage(int code, const VoiceMessage& message) {}
    virtual void onStartTalk(int code) {}
    virtual void onStopTalk(int code) {}
    virtual void onPlayStart() {}
    virtual void onPlayStop() {}
    virtual ~VoiceListener() = default;
};

}  // namespace kits::voice
