#include "kits/voice/VoiceStore.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kits/voice/VoiceStatus.h"

namespace kits::voice {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = 64;
constexpr const char* kMediaMagic = "TOLVOVOICE1 ";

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

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Through a temporary file, so that a failed write never leaves half a file behind.
bool writeWhole(const std::string& path, const std::string& contents) {
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!(out << contents) || !out.flush()) return false;
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    return !ec;
}

bool isId(const std::string& id) {
    if (id.size() != 16) return false;
    for (char c : id)
        if (hexDigit(c) < 0) return false;
    return true;
}

}  // namespace

VoiceStore::VoiceStore(const std::string& folder, Say say)
    : root_(folder), say_(std::move(say)), random_(std::random_device{}()) {
    loadUsers();
}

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

std::string VoiceStore::defaultCredential() {
    if (!credential_.empty()) return credential_;
    const std::string path = root_ + "/credential";
    if (!root_.empty()) {
        std::string stored = readAll(path);
        if (!stored.empty() && stored.back() == '\n') stored.pop_back();
        if (isId(stored.substr(0, 16)) && stored.size() == 32 && isId(stored.substr(16))) return credential_ = stored;
        if (!stored.empty()) say_("the stored default credential is damaged; a new one replaces it");
    }
    credential_ = newId() + newId();
    if (ensureFolder(root_) && !writeWhole(path, credential_ + "\n"))
        say_("can not store the default credential in " + path);
    return credential_;
}

void VoiceStore::loadUsers() {
    if (root_.empty()) return;
    std::istringstream lines(readAll(root_ + "/users"));
    int damaged = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto blank = line.find(' ');
        std::string password;
        if (blank == std::string::npos || !validName(line.substr(0, blank)) || !unhex(line.substr(blank + 1), &password)) {
            ++damaged;
            continue;
        }
        users_[line.substr(0, blank)] = password;
    }
    if (damaged) say_("skipped " + std::to_string(damaged) + " damaged line(s) of " + root_ + "/users");
}

void VoiceStore::saveUsers() {
    std::string contents;
    for (const auto& [name, password] : users_) contents += name + " " + hex(password) + "\n";
    if (ensureFolder(root_) && writeWhole(root_ + "/users", contents)) return;
    say_("can not store the users; they are kept until the host stops");
}

int VoiceStore::login(const std::string& name, const std::string* password) {
    const std::string given = password ? *password : defaultCredential();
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

std::string VoiceStore::writeMedia(const std::string& folder, const std::string& id, int duration) {
    if (!ensureFolder(folder)) return "";
    const std::string path = folder + "/" + id + ".voice";
    if (writeWhole(path, kMediaMagic + std::to_string(duration) + "\n")) return path;
    say_("can not write " + path);
    return "";
}

std::string VoiceStore::record(int duration) { return writeMedia(root_ + "/cache", newId(), duration); }

int VoiceStore::mediaDuration(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > 64) return -1;
    const std::string contents = readAll(path);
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
    // The record is opened before the media goes up, and the media taken down again if the
    // record fails: the service holds no media of a message that was not sent.
    if (!ensureFolder(root_)) return kStoreFailed;
    const std::string messages = root_ + "/messages";
    std::ofstream log(messages, std::ios::binary | std::ios::app);
    if (!log) {
        say_("can not write " + messages);
        return kStoreFailed;
    }
    std::string uploaded;
    if (upload) {
        const std::string id = newId();
        uploaded = writeMedia(root_ + "/service", id, duration);
        if (uploaded.empty()) return kStoreFailed;
        message.media.url = kUrlPrefix + id;
        message.media.duration = duration;
    }
    log << message.sender.name << ' ' << message.receiver.name << ' ' << message.type << ' ' << message.media.duration
        << ' ' << (message.media.url.empty() ? "-" : message.media.url) << ' ' << hex(message.text) << '\n';
    if (!log.flush()) {
        say_("can not write " + messages);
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
    const int duration = mediaDuration(root_ + "/service/" + id + ".voice");
    if (duration < 0) return kUnknownMedia;
    *path = writeMedia(root_ + "/cache", id, duration);
    return path->empty() ? kStoreFailed : kOk;
}

std::vector<std::string> VoiceStore::inbox(const std::string& name) {
    std::vector<std::string> found;
    if (root_.empty()) return found;
    std::istringstream lines(readAll(root_ + "/messages"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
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
