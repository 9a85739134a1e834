/*
 * Keeps background music as a path and a state, with no sound output, in one heap instance made on
 * first use and deleted by end.
 */
#include "engine/SimpleAudioEngine.h"

namespace CocosDenshion {

namespace {
SimpleAudioEngine* s_engine = nullptr;
}

SimpleAudioEngine* SimpleAudioEngine::getInstance() {
    if (!s_engine) s_engine = new SimpleAudioEngine();
    return s_engine;
}

void SimpleAudioEngine::end() {
    // Any pointer taken from getInstance before this call is left dangling afterwards.
    delete s_engine;
    s_engine = nullptr;
}

void SimpleAudioEngine::playBackgroundMusic(const char* filePath, bool) {
    _path = filePath ? filePath : "";
    _state = MusicState::PLAYING;
}

void SimpleAudioEngine::stopBackgroundMusic() { _state = MusicState::STOPPED; }

void SimpleAudioEngine::pauseBackgroundMusic() {
    // Pausing works only from playing, so pausing a stopped track keeps it stopped.
    if (_state == MusicState::PLAYING) _state = MusicState::PAUSED;
}

void SimpleAudioEngine::resumeBackgroundMusic() {
    // Resuming works only from paused, so resuming after stopBackgroundMusic does nothing.
    if (_state == MusicState::PAUSED) _state = MusicState::PLAYING;
}

}  // namespace CocosDenshion
