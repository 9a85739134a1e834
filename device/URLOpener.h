#pragma once

#include "device/NSURL.h"

// Opening an address in the application registered for it. The device has none: it
// names the address on the console and starts nothing.
class URLOpener {
public:
    // No URL (nullptr) opens nothing. True when an address was opened.
    static bool openURL(const NSURL* url);
};
