#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kits/voice/VoiceListener.h"
#include "kits/voice/VoiceMessage.h"
#include "kits/voice/VoiceStatus.h"
#include "kits/voice/VoiceUser.h"

namespace kits::voice {

class VoiceStore;

// Local stand-in for the voice chat kit. Its service lives in the home's
// Library/VoiceKit: users, the messages sent and the media the service holds. There is no
// audio device: a talk records a small media file that holds only its duration, and
// playing one lasts that long.
//
// Main thread only. Calls return a VoiceStatus; what they start is reported to the
// listeners through the main-thread poster, at a later frame, never inside the call. The
// service answers in the order it was asked.
class VoiceKit {
public:
    using Poster = std::function<void(std::function<void()>)>;
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // The host passes a function that runs its argument on the main thread at the next
    // frame. Without one, reports are dropped.
    static void setMainThreadPoster(Poster post);

    // The application's home. Read when the API object is made, so set it first.
    static void setHomeDirectory(const std::string& home);

    // The API object, made on first use from the two settings above.
    static VoiceKit& getApi();

    // Deletes the cached media in the home set above; needs no API object.
    static void clearCachedAudio();

    // `folder` holds the kit's files (HOME/Library/VoiceKit); empty: nothing on disk. `now`
    // tells the time for talks and playback; empty: the steady clock.
    VoiceKit(const std::string& folder, Poster post, Now now = nullptr);
    ~VoiceKit();
    VoiceKit(const VoiceKit&) = delete;
    VoiceKit& operator=(const VoiceKit&) = delete;

    // kBadArgument for an empty application key; may be called again.
    int initialise(const std::string& appKey, const std::string& packageName);

    // Not owned; a listener added twice hears each report once.
    void addListener(VoiceListener* listener);

    // Logins, logouts, startTalk() and stopTalk() are answered in turn, each against what
    // the answers before it left; each returns the code as things stand at the call.
    //
    // Reports onLogin. Without a password the kit's stored default credential is used. A
    // name logs in with the password it first logged in with. The user is logged in from
    // the frame that delivers onLogin on, not before; a talk still being recorded then is
    // ended first, as by stopTalk().
    int login(const std::string& name, const std::string* password);
    // Reports onLogout; the user is logged out from that frame on. A talk being recorded
    // is ended first, as by stopTalk().
    int logout();
    // Nobody (an empty name) when not logged in.
    VoiceUser getLoginUser() const;

    // Reports onStartTalk. A talk is asked for the user logged in at the call (`target` is
    // usually that user): it starts only if somebody was logged in then and still is when it
    // is answered. It records from the call until stopTalk() is called, for at most
    // maxDuration ms: then it ends by itself, at the first frame or talk request after that
    // moment, as by stopTalk().
    int startTalk(const VoiceUser& target, int mode, int realtime, unsigned maxDuration);
    // Reports onStopTalk, then sends the recorded voice message to the talk's target
    // (onSendMessage, with its media URL).
    int stopTalk();

    VoiceUser userFromName(const std::string& name) const;
    // From the logged-in user; a text message, or a message without media.
    VoiceMessage createTextMessage(const VoiceUser& receiver, const std::string& text) const;
    VoiceMessage createMessage(const VoiceUser& receiver) const;

    // Reports onSendMessage with the message as sent (a voice message gets its media URL).
    // A message that is not sent has no media URL, and its media is not uploaded.
    int sendMessage(const VoiceMessage& message);
    // Reports onDownloadMediaInMessage; on success the message's media path is the file in
    // the cache.
    void downloadMediaInMessage(const VoiceMessage& message);
    // Reports onPlayStart, then onPlayStop when the media's duration has passed or at
    // stopPlay(). A new play stops the one playing.
    int playMessage(const VoiceMessage& message);
    int stopPlay();

    // `words` is what followed "voice" on a console line. Returns true when carried out;
    // otherwise one line says why.
    bool handleConsoleCommand(const std::vector<std::string>& words);

private:
    using Report = std::function<void(VoiceListener&)>;

    int ready() const;
    void later(std::function<void()> step);
    void tell(const std::vector<Report>& reports);
    void report(Report call);
    void answerInTurn(std::function<void(Clock::time_point asked, std::vector<Report>* reports)> answer);
    int send(VoiceMessage& message);
    int startCode(bool askedLoggedIn, const VoiceUser& target, Clock::time_point at) const;
    int stopCode(Clock::time_point at) const;
    int endTalk(std::vector<Report>* reports, Clock::time_point at);
    bool talkIsDue(Clock::time_point at) const;
    void endTalkIfDue(Clock::time_point asked, std::vector<Report>* reports);
    void endTalkWhenDue(unsigned talk);
    void stopPlaybackWhenDue(unsigned playback, Clock::time_point due);

    Poster post_;
    Now now_;
    std::unique_ptr<VoiceStore> store_;
    std::vector<VoiceListener*> listeners_;
    // Posted reports hold it weakly, so that they are dropped once the kit is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool initialised_ = false;
    // When the logins, logouts and talk requests not yet answered were asked, oldest first.
    std::deque<Clock::time_point> asked_;
    VoiceUser user_;
    bool talking_ = false;
    unsigned talk_ = 0;  // counts talks and their ends, so that a stale due end is ignored
    VoiceUser talkTarget_;
    unsigned talkMaxDuration_ = 0;
    Clock::time_point talkStart_;
    bool playing_ = false;
    unsigned playback_ = 0;  // counts plays and stops, so that a stale due stop is ignored
};

}  // namespace kits::voice
