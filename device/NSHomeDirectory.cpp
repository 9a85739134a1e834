/*
 * Keeps the home path in one static. Trailing slashes are trimmed but a lone "/" is kept, so
 * "/home/" becomes "/home".
 */
#include "device/NSHomeDirectory.h"

namespace {

std::string& home() {
    static std::string path;
    return path;
}

}  // namespace

std::string NSHomeDirectory() { return home(); }

void setHomeDirectory(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    home() = std::move(path);
}
