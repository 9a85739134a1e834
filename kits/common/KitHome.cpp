/*
 * Joins home, Library and the folder name; returns empty while no home is set.
 */
#include "kits/common/KitHome.h"

#include <filesystem>

namespace kits {

std::string KitHome::folder() const {
    if (home_.empty()) return std::string();
    return (std::filesystem::path(home_) / "Library" / folder_).string();
}

}  // namespace kits
