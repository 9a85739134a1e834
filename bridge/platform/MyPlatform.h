#pragma once

#include <optional>
#include <string>

#include "engine/lua/BridgeDictionary.h"

class Kuaiyong;

// The scripts' way to the store channel's account service and to two device services:
// class methods only, reached through the class-method bridge. Logins and logouts go
// back to the scripts through the two handlers given to initSDK. Main thread only.
class MyPlatform {
public:
    MyPlatform() = delete;

    // Once, from the host after the entry script has run: creates the channel adapter
    // and starts the analytics kit. Later calls do nothing.
    static void initPlatform();
    // "login" and "logout": handler references (a missing key gives 0, no handler).
    static void initSDK(const cocos2d::BridgeDictionary& argument);
    // Without an adapter (before initPlatform) these do nothing.
    static void doLogin();
    static void doLogout();
    static void showPlatform();
    static std::string getPlatformName();

    // The text on the device's clipboard; none when it holds none.
    static std::optional<std::string> getClipText();
    // Removes HOME/Documents/tmpdir with everything in it; failures are ignored.
    static void deleteTmpDir();

    // From the adapter. The token reaches the login handler as "sessionId"; a missing
    // token, or one that is not plain ASCII, as the empty string.
    static void onPlatformLogin(int platformId, const std::string& platformName,
                                const std::optional<std::string>& token);
    static void onPlatformLogout();

private:
    static Kuaiyong* s_platform;
    static int s_loginHandler;
    static int s_logoutHandler;
};
