/*
 * Opens nothing: it logs the address and returns true for any non-null URL.
 */
#include "device/URLOpener.h"

#include "libs/console/ConsoleLine.h"

bool URLOpener::openURL(const NSURL* url) {
    if (!url) {
        console::line("device", "openURL: no URL, nothing opened");
        return false;
    }
    console::line("device", "opening " + url->absoluteString());
    return true;
}
