#pragma once

#include <string>

#include "device/NSString.h"

// The device itself: which system version it runs.
class UIDevice {
public:
    static UIDevice* currentDevice();

    NSString systemVersion() const { return _systemVersion; }
    void setSystemVersion(const std::string& version) { _systemVersion = version; }

private:
    UIDevice() = default;

    NSString _systemVersion{"7.1"};
};
