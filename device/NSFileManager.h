#pragma once

#include <string>

// The device's file manager.
class NSFileManager {
public:
    static NSFileManager& defaultManager();

    // Removes the item at `path`; a directory with everything in it. Symbolic links are
    // removed themselves, never followed. Goes on past entries it can't remove and
    // returns false when anything is left or nothing was there.
    bool removeItemAtPath(const std::string& path);

private:
    NSFileManager() = default;
};
