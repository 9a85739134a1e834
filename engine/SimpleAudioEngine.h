#pragma once

#include <string>

namespace CocosDenshion {

// Background music state without a sound device.
class SimpleAudioEngine {
public:
    enum class MusicState { STOPPED, PLAYING, PAUSED };

    static SimpleAudioEngine* getInstance();
    // Shuts the audio engine down and releases it; a later getInstance makes a new one.
    static void end();

    void playBackgroundMusic(const char* filePath, bool loop = false);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    bool isBackgroundMusicPlaying() const { return _state == MusicState::PLAYING; }
    MusicState getBackgroundMusicState() const { return _state; }
    const std::string& getBackgroundMusicPath() const { return _path; }

private:
    SimpleAudioEngine() = default;

    MusicState _state = MusicState::STOPPED;
    std::string _path;
};

}  // namespace CocosDenshion
