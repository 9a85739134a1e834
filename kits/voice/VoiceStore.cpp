#include "kits/voice/VoiceStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "kits/voice/VoiceStatus.h"
#include "libs/setaside/SetAside.h"
#include "libs/storefile/StoreFile.h"

namespace kits::voice {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = 64;
constexpr const char* kMediaMagic = "TOLVOVOICE1 ";
// A media file's name after its ID, and what a whole write adds while it writes.
constexpr const char* kMediaSuffix = ".voice";
constexpr const char* kTemporarySuffix = ".new";

std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0xf];
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool unhex(const std::string& text, std::string* bytes) {
    if (text.size() % 2) return false;
    bytes->clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = hexDigit(text[i]), low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        *bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

// Through a temporary file made new, so that a failed write never leaves half a file
// behind and nothing lying at either name is written through. What is no regular file at
// the name is kept aside, as a damaged store is.
bool writeWhole(const std::string& path, const std::string& contents, const VoiceStore::Say& say) {
    return storefile::setAsideUnlessRegular(path, say) && storefile::replace(path, contents, path + kTemporarySuffix, say);
}

// For a store that the kit would rewrite: it is left as it is, and the call fails.
std::string unreadable(const std::string& path, const std::string& cause) {
    return "can not read " + path + " (" + cause + "); it is left as it is";
}

// The last `limit` bytes of the open file at most, starting at a line; `*cut` tells
// whether earlier ones were left out.
std::string tail(const storefile::Opened& file, std::size_t limit, bool* cut) {
    const off_t from = file.size > static_cast<off_t>(limit) ? file.size - static_cast<off_t>(limit) : 0;
    std::string bytes(static_cast<std::size_t>(file.size - from), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pread(file.fd.get(), bytes.data() + done, bytes.size() - done, from + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    *cut = from > 0;
    if (*cut) bytes.erase(0, std::min(bytes.size(), bytes.find('\n') + 1));
    return bytes;
}

bool isId(const std::string& id) {
    if (id.size() != 16) return false;
    for (char c : id)
        if (hexDigit(c) < 0) return false;
    return true;
}

}  // namespace

VoiceStore::VoiceStore(const std::string& folder, Say say)
    : root_(folder), say_(std::move(say)), random_(std::random_device{}()) {}

bool VoiceStore::validName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7f) return false;
    return true;
}

bool VoiceStore::ensureFolder(const std::string& folder) {
    if (root_.empty()) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (fs::is_directory(folder, ec)) return true;
    say_("can not create the folder " + folder);
    return false;
}

int VoiceStore::defaultCredential(std::string* credential) {
    if (credential_.empty() && !root_.empty()) {
        const std::string path = root_ + "/credential";
        storefile::Contents stored = storefile::read(path);
        switch (stored.state) {
        case storefile::State::unreadable:
            say_(unreadable(path, stored.cause));
            return kStoreFailed;
        case storefile::State::damaged:
            storefile::setAside(path, stored.cause, say_);
            break;
        case storefile::State::missing:
            say_("there is no stored default credential; a new one is made");
            break;
        default: {
            const std::size_t end = stored.bytes.find('\n');
            const std::string first = stored.bytes.substr(0, end);
            if (first.size() == 32 && isId(first.substr(0, 16)) && isId(first.substr(16))) {
                credential_ = first;
                const std::size_t rest = end == std::string::npos ? 0 : stored.bytes.size() - end - 1;
                if (rest) keepCredentialAlone(path, rest);
                break;
            }
            say_(stored.bytes.empty() ? "the stored default credential is empty; a new one replaces it"
                                      : "the stored default credential is damaged; a new one replaces it");
        }
        }
        if (credential_.empty()) {
            credential_ = newId() + newId();
            if (ensureFolder(root_) && !writeWhole(path, credential_ + "\n", say_))
                say_("can not store the default credential in " + path);
        }
    }
    if (credential_.empty()) credential_ = newId() + newId();
    *credential = credential_;
    return kOk;
}

// Whatever follows a good credential is kept for a person to look at, beside a file that
// holds the credential alone: the users made with it keep logging in.
void VoiceStore::keepCredentialAlone(const std::string& path, std::size_t rest) {
    const std::string head = path + " has " + std::to_string(rest) + " byte(s) after its credential; ";
    std::string why;
    const std::string aside = setaside::keepCopy(path, &why);
    if (aside.empty()) {
        say_(head + "can not keep them aside (" + why + "), the file is left as it is");
    } else if (!writeWhole(path, credential_ + "\n", say_)) {
        say_(head + "kept the file as " + aside + ", but can not rewrite it (" + std::strerror(errno) + ")");
    } else {
        say_(head + "kept the file as " + aside + ", and the credential alone in its place");
    }
}

// Read at the first login, not before: a store that can't be read fails the login, which
// the script hears of, and is tried again at the next one.
int VoiceStore::loadUsers() {
    if (usersLoaded_ || root_.empty()) return kOk;
    const std::string path = root_ + "/users";
    storefile::Contents stored = storefile::read(path);
    if (stored.state == storefile::State::unreadable) {
        say_(unreadable(path, stored.cause));
        return kStoreFailed;
    }
    if (stored.state == storefile::State::damaged) storefile::setAside(path, stored.cause, say_);
    usersLoaded_ = true;
    int damaged = 0;
    const std::string_view bytes = stored.bytes;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find('\n', start);
        // a line without its line end was cut short: its password may be too
        if (end == std::string_view::npos) {
            ++damaged;
            break;
        }
        const std::string line(bytes.substr(start, end - start));
        start = end + 1;
        const auto blank = line.find(' ');
        std::string password;
        if (blank == std::string::npos || !validName(line.substr(0, blank)) || !unhex(line.substr(blank + 1), &password)) {
            ++damaged;
            continue;
        }
        users_[line.substr(0, blank)] = password;
    }
    if (damaged) say_("skipped " + std::to_string(damaged) + " damaged line(s) of " + path);
    return kOk;
}

void VoiceStore::saveUsers() {
    std::string contents;
    for (const auto& [name, password] : users_) contents += name + " " + hex(password) + "\n";
    if (ensureFolder(root_) && writeWhole(root_ + "/users", contents, say_)) return;
    say_("can not store the users; they are kept until the host stops");
}

int VoiceStore::login(const std::string& name, const std::string* password) {
    if (loadUsers() != kOk) return kStoreFailed;
    std::string given;
    if (password)
        given = *password;
    else if (defaultCredential(&given) != kOk)
        return kStoreFailed;
    auto known = users_.find(name);
    if (known != users_.end()) return known->second == given ? kOk : kWrongPassword;
    users_[name] = given;
    saveUsers();
    return kOk;
}

std::string VoiceStore::newId() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::uint64_t bits = random_();
    std::string id;
    for (int i = 0; i < 16; ++i, bits >>= 4) id += kDigits[bits & 0xf];
    return id;
}

// A media file is written as ID.voice.new and then renamed: one left by a write that was cut
// off is the kit's own, and nothing else ever takes it up. Links are never followed.
void VoiceStore::removeLeftovers(const std::string& folder) {
    if (!swept_.insert(folder).second) return;
    const std::string suffix = std::string(kMediaSuffix) + kTemporarySuffix;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != 16 + suffix.size() || name.compare(16, suffix.size(), suffix) != 0 ||
            !isId(name.substr(0, 16)))
            continue;
        std::error_code kind;
        if (it->symlink_status(kind).type() == fs::file_type::regular) fs::remove(it->path(), kind);
    }
}

std::string VoiceStore::writeMedia(const std::string& folder, const std::string& id, int duration) {
    if (!ensureFolder(folder)) return "";
    removeLeftovers(folder);
    const std::string path = folder + "/" + id + kMediaSuffix;
    if (writeWhole(path, kMediaMagic + std::to_string(duration) + "\n", say_)) return path;
    say_("can not write " + path);
    return "";
}

std::string VoiceStore::record(int duration) { return writeMedia(root_ + "/cache", newId(), duration); }

int VoiceStore::mediaDuration(const std::string& path) {
    // a media file is a short regular file; anything else is none, and is not opened for long
    const storefile::Contents read = storefile::read(path, 64);
    if (read.state != storefile::State::ok) return -1;
    const std::string& contents = read.bytes;
    const std::string magic = kMediaMagic;
    if (contents.compare(0, magic.size(), magic) != 0 || contents.back() != '\n') return -1;
    const std::string digits = contents.substr(magic.size(), contents.size() - magic.size() - 1);
    if (digits.empty() || digits.size() > 9) return -1;
    for (char c : digits)
        if (c < '0' || c > '9') return -1;
    return std::stoi(digits);
}

int VoiceStore::deliver(VoiceMessage& message) {
    if (root_.empty()) return kStoreFailed;
    const bool upload = message.type == kVoiceMessage && message.media.url.empty();
    const int duration = upload ? mediaDuration(message.media.path) : 0;
    if (duration < 0) return kUnknownMedia;
    // The media is taken down again if the record fails: the service holds no media of a
    // message that was not sent.
    if (!ensureFolder(root_)) return kStoreFailed;
    const std::string messages = root_ + "/messages";
    std::string uploaded;
    if (upload) {
        const std::string id = newId();
        uploaded = writeMedia(root_ + "/service", id, duration);
        if (uploaded.empty()) return kStoreFailed;
        message.media.url = kUrlPrefix + id;
        message.media.duration = duration;
    }
    const std::string record = message.sender.name + ' ' + message.receiver.name + ' ' + std::to_string(message.type) +
                               ' ' + std::to_string(message.media.duration) + ' ' +
                               (message.media.url.empty() ? "-" : message.media.url) + ' ' + hex(message.text) + '\n';
    const storefile::Outcome appended = storefile::append(messages, record, say_);
    if (appended.state != storefile::State::ok) {
        if (!appended.repeated) say_("can not write " + messages);  // a folder there: said once a run
        if (upload) {
            std::error_code ec;
            fs::remove(uploaded, ec);
            message.media.url.clear();
        }
        return kStoreFailed;
    }
    return kOk;
}

int VoiceStore::download(const std::string& url, std::string* path) {
    const std::string prefix = kUrlPrefix;
    if (root_.empty() || url.compare(0, prefix.size(), prefix) != 0) return kUnknownMedia;
    const std::string id = url.substr(prefix.size());
    if (!isId(id)) return kUnknownMedia;
    removeLeftovers(root_ + "/service");
    const int duration = mediaDuration(root_ + "/service/" + id + kMediaSuffix);
    if (duration < 0) return kUnknownMedia;
    *path = writeMedia(root_ + "/cache", id, duration);
    return path->empty() ? kStoreFailed : kOk;
}

std::vector<std::string> VoiceStore::inbox(const std::string& name) {
    std::vector<std::string> found;
    if (root_.empty()) return found;
    const std::string path = root_ + "/messages";
    const storefile::Opened file = storefile::open(path, O_RDONLY);
    if (file.state == storefile::State::missing) return found;
    if (file.state != storefile::State::ok) {
        say_("can not read " + path + " (" + file.cause + ")");
        return found;
    }
    // The file only grows: past the bound, its newest messages are listed.
    bool cut = false;
    const std::string bytes = tail(file, storefile::kReadLimit, &cut);
    if (cut) say_(path + " is larger than 16 MiB; only the messages in its last 16 MiB are listed");
    for (std::size_t start = 0, end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        // a last line without its line end was cut short, and is no message
        std::istringstream fields(bytes.substr(start, end - start));
        std::string sender, receiver, url, hexText, text;
        int type = 0, duration = 0;
        if (!(fields >> sender >> receiver >> type >> duration >> url)) continue;
        fields >> hexText;
        if (receiver != name || !unhex(hexText, &text)) continue;
        if (type == kVoiceMessage)
            found.push_back("voice message from " + sender + ", " + std::to_string(duration) + " ms, " + url);
        else
            found.push_back("text message from " + sender + ": " + text);
    }
    return found;
}

void VoiceStore::clearCache(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    for (fs::directory_iterator it(folder + "/cache", ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) fs::remove(it->path(), ec);
}

}  // namespace kits::voice
