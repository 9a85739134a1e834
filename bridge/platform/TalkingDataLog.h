#pragma once

// The scripts' way to the analytics kit: class methods only.
class TalkingDataLog {
public:
    TalkingDataLog() = delete;

    // Starts the analytics kit with the application id and the channel's name.
    static void doInit();
};
