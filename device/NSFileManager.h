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
    // The same for the item `name` of the open directory `directory`, which is not looked
    // up again.
    bool removeItemAt(int directory, const char* name);

private:
    NSFileManager() = default;
};
