/*
 * Keeps the home path in one function-local static and returns it exactly as it was set.
 */
#include "device/NSPathUtilities.h"

namespace {

std::string& home() {
    static std::string s_home;
    return s_home;
}

}  // namespace

std::string NSHomeDirectory() { return home(); }

void NSSetHomeDirectory(const std::string& path) { home() = path; }
