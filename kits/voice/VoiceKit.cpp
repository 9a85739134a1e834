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

VoiceKit::VoiceKit(const std::string& folder, Poster post, Now now)
    : post_(std::move(post)),
      now_(now ? std::move(now) : Now(&Clock::now)),
      store_(std::make_unique<VoiceStore>(folder, say)) {}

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

// The service's answer: `step` runs at a later frame, unless the kit is gone by then.
void VoiceKit::later(std::function<void()> step) {
    if (!post_) return;
    post_([alive = std::weak_ptr<bool>(alive_), step = std::move(step)] {
        if (!alive.expired()) step();
    });
}

// Delivers the reports now, in order.
void VoiceKit::tell(const std::vector<Report>& reports) {
    const std::weak_ptr<bool> alive = alive_;
    for (const auto& call : reports) {
        if (alive.expired()) return;
        // A listener added while this report is delivered hears from the next one.
        const auto listeners = listeners_;
        for (VoiceListener* listener : listeners) call(*listener);
    }
}

void VoiceKit::report(Report call) {
    later([this, call = std::move(call)] { tell({call}); });
}

// Logins, logouts and the starts and stops of talks are answered in turn at a later frame,
// each against what the answers before it left; `answer` is given the time of the call.
void VoiceKit::answerInTurn(std::function<void(Clock::time_point asked, std::vector<Report>* reports)> answer) {
    if (!post_) return;
    const Clock::time_point asked = now_();
    asked_.push_back(asked);
    later([this, asked, answer = std::move(answer)] {
        asked_.pop_front();
        std::vector<Report> reports;
        answer(asked, &reports);
        tell(reports);
    });
}

// The name and the password are checked at the call; the session changes with the answer.
int VoiceKit::login(const std::string& name, const std::string* password) {
    int code = initialised_ ? kOk : kNotInitialised;
    if (code == kOk && !VoiceStore::validName(name)) code = kBadName;
    if (code == kOk) code = store_->login(name, password);
    answerInTurn([this, code, name](Clock::time_point, std::vector<Report>* reports) {
        if (code == kOk) {
            if (talking_) endTalk(reports, now_());
            user_ = VoiceUser{name};
        }
        reports->push_back([code](VoiceListener& listener) { listener.onLogin(code); });
    });
    return code;
}

int VoiceKit::logout() {
    answerInTurn([this](Clock::time_point, std::vector<Report>* reports) {
        const int code = ready();
        if (code == kOk) {
            if (talking_) endTalk(reports, now_());
            user_ = VoiceUser{};
        }
        reports->push_back([code](VoiceListener& listener) { listener.onLogout(code); });
    });
    return ready();
}

VoiceUser VoiceKit::getLoginUser() const { return user_; }

// A talk is asked for the user logged in at the call, whose record the caller gives as the
// target: it starts only if somebody was logged in then and still is at the answer.
int VoiceKit::startCode(bool askedLoggedIn, const VoiceUser& target, Clock::time_point at) const {
    int code = ready();
    if (code == kOk && !askedLoggedIn) code = kNotLoggedIn;
    if (code == kOk && !VoiceStore::validName(target.name)) code = kBadName;
    if (code == kOk && talking_ && !talkIsDue(at)) code = kAlreadyTalking;
    return code;
}

int VoiceKit::startTalk(const VoiceUser& target, int mode, int realtime, unsigned maxDuration) {
    const bool askedLoggedIn = !user_.name.empty();
    answerInTurn([this, askedLoggedIn, target, maxDuration](Clock::time_point asked, std::vector<Report>* reports) {
        endTalkIfDue(asked, reports);
        const int code = startCode(askedLoggedIn, target, asked);
        if (code == kOk) {
            talking_ = true;
            ++talk_;
            talkTarget_ = target;
            talkMaxDuration_ = maxDuration;
            talkStart_ = asked;
            endTalkWhenDue(talk_);
        }
        reports->push_back([code](VoiceListener& listener) { listener.onStartTalk(code); });
    });
    return startCode(askedLoggedIn, target, now_());
}

int VoiceKit::stopCode(Clock::time_point at) const {
    int code = ready();
    if (code == kOk && (!talking_ || talkIsDue(at))) code = kNotTalking;
    return code;
}

int VoiceKit::stopTalk() {
    answerInTurn([this](Clock::time_point asked, std::vector<Report>* reports) {
        endTalkIfDue(asked, reports);
        const int code = stopCode(asked);
        if (code == kOk)
            endTalk(reports, asked);
        else
            reports->push_back([code](VoiceListener& listener) { listener.onStopTalk(code); });
    });
    return stopCode(now_());
}

// Ends the talk being recorded, as it stood at `at`, and sends the recording to the talk's
// target. Appends the reports to make, in order: onStopTalk, then onSendMessage when there
// was a recording.
int VoiceKit::endTalk(std::vector<Report>* reports, Clock::time_point at) {
    talking_ = false;
    ++talk_;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(at - talkStart_).count();
    const int duration = static_cast<int>(std::clamp<long long>(elapsed, 0, talkMaxDuration_));
    VoiceMessage message = createMessage(talkTarget_);
    message.type = kVoiceMessage;
    message.media.type = kVoiceMessage;
    message.media.path = store_->record(duration);
    message.media.duration = duration;
    const int code = message.media.path.empty() ? kStoreFailed : kOk;
    reports->push_back([code](VoiceListener& listener) { listener.onStopTalk(code); });
    if (code == kOk) {
        const int sent = send(message);
        reports->push_back([sent, message](VoiceListener& listener) { listener.onSendMessage(sent, message); });
    }
    return code;
}

bool VoiceKit::talkIsDue(Clock::time_point at) const {
    return talking_ && at - talkStart_ >= std::chrono::milliseconds(talkMaxDuration_);
}

// A start or a stop asked after the talk's maximum duration, before the frame that would
// have ended it, finds it ended.
void VoiceKit::endTalkIfDue(Clock::time_point asked, std::vector<Report>* reports) {
    if (talkIsDue(asked)) endTalk(reports, asked);
}

// Looked at once a frame until the talk's maximum duration has passed, unless it ended
// first. A request asked before that moment is answered first: a stop then ends the talk.
void VoiceKit::endTalkWhenDue(unsigned talk) {
    later([this, talk] {
        if (!talking_ || talk != talk_) return;
        const auto due = talkStart_ + std::chrono::milliseconds(talkMaxDuration_);
        if (!talkIsDue(now_()) || (!asked_.empty() && asked_.front() < due)) {
            endTalkWhenDue(talk);
            return;
        }
        std::vector<Report> reports;
        endTalk(&reports, now_());
        tell(reports);
    });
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
    const int code = send(sent);
    report([code, sent](VoiceListener& listener) { listener.onSendMessage(code, sent); });
    return code;
}

// The report of a send carries no code to a script: an empty media URL is how it learns
// that a voice message did not go.
int VoiceKit::send(VoiceMessage& message) {
    int code = ready();
    if (code == kOk && !VoiceStore::validName(message.receiver.name)) code = kBadName;
    if (code == kOk) {
        message.sender = user_;  // the service knows who sends
        code = store_->deliver(message);
    }
    if (code != kOk) message.media.url.clear();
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
    stopPlaybackWhenDue(playback, now_() + std::chrono::milliseconds(duration));
    return kOk;
}

// Looked at once a frame until the time has come, unless a stop or a new play came first.
void VoiceKit::stopPlaybackWhenDue(unsigned playback, Clock::time_point due) {
    if (!post_) return;
    post_([alive = std::weak_ptr<bool>(alive_), this, playback, due] {
        if (alive.expired() || playback != playback_) return;
        if (now_() < due) {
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
