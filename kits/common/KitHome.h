#pragma once

#include <string>

namespace kits {

// Where a kit keeps its files: HOME/Library/FOLDER, in the application's home that the
// host gives the kit (its setHomeDirectory) before the kit's first use. Without a home
// the kit keeps nothing on disk. Main thread only.
//
//   KitHome& home() { static KitHome home("VoiceKit"); return home; }
class KitHome {
public:
    explicit KitHome(std::string folder) : folder_(std::move(folder)) {}

    void set(const std::string& home) { home_ = home; }

    // HOME/Library/FOLDER; empty while no home is set.
    std::string folder() const;

private:
    std::string folder_;
    std::string home_;
};

}  // namespace kits
