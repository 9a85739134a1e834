#include "kits/voice/VoiceKit.h"

#include <algorithm>

#include "kits/common/KitHome.h"
#include "kits/voice/VoiceStore.h"
#include "libs/console/ConsoleLine.h"

namespace kits::voice {

namespace {

constexpr const char* kCommands = "commands: voice inbox NAME";

KitHome& home() {
    static KitHome home("VoiceKit");
    return home;
}

VoiceKit::Poster& poster() {
    static VoiceKit::Poster post;
    return post;
}

void say(const std::string& text) { console::line("voice", text); }

// For echoing what came from outside without sending control bytes to the terminal.
std::string shown(const std::string& text, std::size_t limit = 200) { return console::escaped(text.substr(0, limit)); }

}  // namespace

void VoiceKit::setMainThreadPoster(Poster post) { poster() = std::move(post); }

void VoiceKit::setHomeDirectory(const std::string& directory) { home().set(directory); }

VoiceKit& VoiceKit::getApi() {
    static VoiceKit api(home().folder(), [](std::function<void()> function) {
        if (poster()) poster()(std::move(function));
    });
    return api;
}

void VoiceKit::clearCachedAudio() { VoiceStore::clearCache(home().folder()); }

VoiceKit::VoiceKit(const std::string& folder, Poster post)
    : post_(std::move(post)), store_(std::make_unique<VoiceStore>(folder, say)) {}

VoiceKit::~VoiceKit() = default;

int VoiceKit::initialise(const std::string& appKey, const std::string& packageName) {
    if (appKey.empty()) {
        say("initialise needs an application key");
        return kBadArgument;
    }
    initialised_ = true;
    return kOk;
}

void VoiceKit::addListener(VoiceListener* listener) {
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

int VoiceKit::ready() const {
    if (!initialised_) return kNotInitialised;
    return user_.name.empty() ? kNotLoggedIn : kOk;
}

void VoiceKit::report(std::function<void(VoiceListener&)> call) {
    if (!post_) return;
    post_([alive = std::weak_ptr<bool>(alive_), this, call = std::move(call)] {
        if (alive.expired()) return;
        // A listener added while this report is delivered hears from the next one.
        const auto listeners = listeners_;
        for (VoiceListener* listener : listeners) call(*listener);
    });
}

int VoiceKit::login(const std::string& name, const std::string* password) {
    int code = initialised_ ? kOk : kNotInitialised;
    if (code == kOk && !VoiceStore::validName(name)) code = kBadName;
    if (code == kOk) code = store_->login(name, password);
    if (code == kOk) {
        user_.name = name;
        talking_ = false;
    }
    report([code](VoiceListener& listener) { listener.onLogin(code); });
    return code;
}

int VoiceKit::logout() {
    const int code = ready();
    if (code == kOk) {
        user_ = VoiceUser{};
        talking_ = false;
    }
    report([code](VoiceListener& listener) { listener.onLogout(code); });
    return code;
}

VoiceUser VoiceKit::getLoginUser() const { return user_; }

int VoiceKit::startTalk(const VoiceUser& target, int mode, int realtime, unsigned maxDuration) {
    int code = ready();
    if (code == kOk && !VoiceStore::validName(target.name)) code = kBadName;
    if (code == kOk && talking_) code = kAlreadyTalking;
    if (code == kOk) {
        talking_ = true;
        talkTarget_ = target;
        talkMaxDuration_ = maxDuration;
        talkStart_ = Clock::now();
    }
    report([code](VoiceListener& listener) { listener.onStartTalk(code); });
    return code;
}

int VoiceKit::stopTalk() {
    int code = ready();
    if (code == kOk && !talking_) code = kNotTalking;
    VoiceMessage message;
    if (code == kOk) {
        talking_ = false;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - talkStart_).count();
        const int duration = static_cast<int>(std::min<long long>(elapsed, talkMaxDuration_));
        message = createMessage(talkTarget_);
        message.type = kVoiceMessage;
        message.media.type = kVoiceMessage;
        message.media.path = store_->record(duration);
        message.media.duration = duration;
        if (message.media.path.empty()) code = kStoreFailed;
    }
    report([code](VoiceListener& listener) { listener.onStopTalk(code); });
    if (code == kOk) sendMessage(message);
    return code;
}

VoiceUser VoiceKit::userFromName(const std::string& name) const { return VoiceUser{name}; }

VoiceMessage VoiceKit::createTextMessage(const VoiceUser& receiver, const std::string& text) const {
    VoiceMessage message = createMessage(receiver);
    message.text = text;
    return message;
}

VoiceMessage VoiceKit::createMessage(const VoiceUser& receiver) const {
    VoiceMessage message;
    message.sender = user_;
    message.receiver = receiver;
    return message;
}

int VoiceKit::sendMessage(const VoiceMessage& message) {
    VoiceMessage sent = message;
    int code = ready();
    if (code == kOk && !VoiceStore::validName(sent.receiver.name)) code = kBadName;
    if (code == kOk) {
        sent.sender = user_;  // the service knows who sends
        code = store_->deliver(sent);
    }
    report([code, sent](VoiceListener& listener) { listener.onSendMessage(code, sent); });
    return code;
}

void VoiceKit::downloadMediaInMessage(const VoiceMessage& message) {
    VoiceMessage downloaded = message;
    int code = ready();
    if (code == kOk) {
        std::string path;
        code = store_->download(downloaded.media.url, &path);
        if (code == kOk) {
            downloaded.media.path = path;
            downloaded.media.duration = VoiceStore::mediaDuration(path);
        }
    }
    report([code, downloaded](VoiceListener& listener) { listener.onDownloadMediaInMessage(code, downloaded); });
}

int VoiceKit::playMessage(const VoiceMessage& message) {
    if (!initialised_) {
        say("can not play before initialise");
        return kNotInitialised;
    }
    const int duration = VoiceStore::mediaDuration(message.media.path);
    if (duration < 0) {
        say("can not play '" + shown(message.media.path) + "': no voice message there");
        return kUnknownMedia;
    }
    if (playing_) stopPlay();
    playing_ = true;
    const unsigned playback = ++playback_;
    report([](VoiceListener& listener) { listener.onPlayStart(); });
    stopPlaybackWhenDue(playback, Clock::now() + std::chrono::milliseconds(duration));
    return kOk;
}

// Looked at once a frame until the time has come, unless a stop or a new play came first.
void VoiceKit::stopPlaybackWhenDue(unsigned playback, Clock::time_point due) {
    if (!post_) return;
    post_([alive = std::weak_ptr<bool>(alive_), this, playback, due] {
        if (alive.expired() || playback != playback_) return;
        if (Clock::now() < due) {
            stopPlaybackWhenDue(playback, due);
            return;
        }
        playing_ = false;
        ++playback_;
        const auto listeners = listeners_;
        for (VoiceListener* listener : listeners) listener->onPlayStop();
    });
}

int VoiceKit::stopPlay() {
    if (!playing_) return kNotPlaying;
    playing_ = false;
    ++playback_;
    report([](VoiceListener& listener) { listener.onPlayStop(); });
    return kOk;
}

bool VoiceKit::handleConsoleCommand(const std::vector<std::string>& words) {
    if (words.empty()) {
        say(kCommands);
        return false;
    }
    if (words[0] == "inbox") {
        if (words.size() != 2 || !VoiceStore::validName(words[1])) {
            say("a name is 1 to 64 printable ASCII characters without spaces (type: voice inbox NAME)");
            return false;
        }
        const auto messages = store_->inbox(words[1]);
        say(words[1] + " has " + std::to_string(messages.size()) + " message(s)");
        for (const auto& message : messages) say(shown(message));
        return true;
    }
    say("unknown command 'voice " + shown(words[0], 64) + "' (" + kCommands + ")");
    return false;
}

}  // namespace kits::voice
