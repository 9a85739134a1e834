#pragma once

#include <string>

#include "engine/lua/BridgeDictionary.h"

// Device services for the scripts: network state, the size of a remote file, opening a
// web address. Class methods only, reached through the class-method bridge; no state.
// getNetState and getRemoteFileSize wait for their answer on the calling thread.
class MyPlatformBase {
public:
    MyPlatformBase() = delete;

    // The host whose reachability getNetState reports.
    static constexpr const char* kReachabilityHostName = "www.apple.com";

    // 0 no network (or the host's name does not resolve), 1 Wi-Fi, 2 cellular.
    static int getNetState();
    static int getNetState(const std::string& hostName);
    // A HEAD request for the string under "url": the length its response announces, cut
    // to its low 32 bits and read as signed; -1 when it announces none; 0 without a
    // response (no or a malformed URL, a failed connection, the time-out).
    static int getRemoteFileSize(const cocos2d::BridgeDictionary& argument);
    // Opens the string under "url", percent-escaped as UTF-8.
    static void openUrl(const cocos2d::BridgeDictionary& argument);
};
