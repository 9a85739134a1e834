#pragma once

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kits/voice/VoiceMessage.h"

namespace kits::voice {

// What the local voice service keeps, in plain files under HOME/Library/VoiceKit:
//   credential      the kit's default credential, used for a login without a password
//   users           one line per user: NAME HEX(PASSWORD)
//   messages        one line per message sent, for the console's inbox
//   service/ID.voice  the media the service holds, reached as "voice://service/ID"
//   cache/ID.voice    recorded and downloaded media on this device
// A media file is written as ID.voice.new first; one left by a stop in the middle of a write
// is removed when the kit first uses its folder.
// A media file is one line: "TOLVOVOICE1 DURATION_MS". Damaged lines are skipped and a
// folder that can't be written fails the calls that need it; each problem is one line
// through `say`. A link, FIFO or device at a file's name, or a store past its bound, is
// damage: never followed, read or waited on, but set aside where a regular file takes its
// place. A store that can't be read is never written over: the call that needs it fails.
class VoiceStore {
public:
    using Say = std::function<void(const std::string&)>;

    static constexpr const char* kUrlPrefix = "voice://service/";

    // `folder` is HOME/Library/VoiceKit. Without one, users live in memory and media
    // calls fail.
    VoiceStore(const std::string& folder, Say say);

    // kOk (a new name is created with this password), kWrongPassword, kStoreFailed (the
    // users or the default credential can't be read; they are left as they are).
    int login(const std::string& name, const std::string* password);

    // Writes a recording of `duration` ms into the cache; its path, or empty on failure.
    std::string record(int duration);

    // Puts the message on the service: a voice message's media file is uploaded and gets
    // its URL. kOk, kUnknownMedia (no voice file at the media path), kStoreFailed (nothing
    // uploaded, no URL).
    int deliver(VoiceMessage& message);

    // Copies the media held under `url` into the cache. kOk with `*path` set, kUnknownMedia.
    int download(const std::string& url, std::string* path);

    // One line per message the service holds for `name`, oldest first.
    std::vector<std::string> inbox(const std::string& name);

    // The duration of the voice media file at `path`, or -1 when it is none.
    static int mediaDuration(const std::string& path);

    // Removes every file in the cache of the kit's `folder`.
    static void clearCache(const std::string& folder);

    static bool validName(const std::string& name);

private:
    bool ensureFolder(const std::string& folder);
    int defaultCredential(std::string* credential);
    void keepCredentialAlone(const std::string& path, std::size_t rest);
    int loadUsers();
    void saveUsers();
    std::string newId();
    std::string writeMedia(const std::string& folder, const std::string& id, int duration);
    // Once per folder and run, at its first use.
    void removeLeftovers(const std::string& folder);

    std::string root_;  // HOME/Library/VoiceKit, empty without a home
    Say say_;
    bool usersLoaded_ = false;
    std::map<std::string, std::string> users_;
    std::set<std::string> swept_;
    std::string credential_;
    std::mt19937_64 random_;
};

}  // namespace kits::voice
