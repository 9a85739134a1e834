// The local voice chat kit: its reports, its codes, its files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "kits/voice/VoiceKit.h"
#include "kits/voice/VoiceStore.h"
#include "tests/support/TestSupport.h"

using namespace kits::voice;
using namespace std::chrono_literals;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Writes down every report as a short text.
struct Recorder : VoiceListener {
    // Every report the kit delivers, in the order it arrives; take() reads and empties it, so each
    // check sees only the reports since the previous take.
    std::vector<std::string> seen;
    // The message of the latest send or download report; the tests reset it to an empty
    // VoiceMessage to tell whether a send happened at all.
    VoiceMessage last;

    // Each report becomes its name and its code, such as "login 0"; the two play reports carry no
    // code and so are bare words.
    void onLogin(int code) override { seen.push_back("login " + std::to_string(code)); }
    void onLogout(int code) override { seen.push_back("logout " + std::to_string(code)); }
    void onSendMessage(int code, const VoiceMessage& m) override {
        last = m;
        seen.push_back("send " + std::to_string(code));
    }
    void onDownloadMediaInMessage(int code, const VoiceMessage& m) override {
        last = m;
        seen.push_back("download " + std::to_string(code));
    }
    void onStartTalk(int code) override { seen.push_back("start " + std::to_string(code)); }
    void onStopTalk(int code) override { seen.push_back("stop " + std::to_string(code)); }
    void onPlayStart() override { seen.push_back("play"); }
    void onPlayStop() override { seen.push_back("played"); }

    // Joins the reports with ", " and clears them, so two reports give "login 0, start 2" and none
    // gives "", which many checks use to prove nothing more came.
    std::string take() {
        std::string out;
        for (const auto& s : seen) out += (out.empty() ? "" : ", ") + s;
        seen.clear();
        return out;
    }
};

// A disk that fills past `bytes` for this process while it lives: a write past it fails
// (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // Saves the current limits first so the destructor can put them back; with RLIM_INFINITY
    // nothing changes and active_ stays false, so the destructor also does nothing.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        if (bytes == RLIM_INFINITY) return;
        // SIGXFSZ is ignored before the limit drops, otherwise the first write past it would end
        // the whole test process instead of failing with EFBIG.
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        // Starting from the saved limits keeps the hard limit as it was; only the soft limit is
        // lowered, which an unprivileged process may raise back in the destructor.
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        active_ = true;
    }
    // Restores the size limit before the signal handler, so no write can pass the lowered limit
    // while SIGXFSZ is no longer ignored.
    ~FileSizeLimit() {
        if (!active_) return;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, oldHandler_);
    }

private:
    // The limits found at construction, restored on destruction.
    rlimit saved_{};
    // The SIGXFSZ handler in place before this object ignored the signal.
    sighandler_t oldHandler_ = SIG_DFL;
    // Set only once a limit was really lowered; guards the destructor.
    bool active_ = false;
};

// The kit on a clock of the test's own: time moves only when the test moves it.
class VoiceKitTest : public testing::Test {
protected:
    // The kit posts its work through the lambda into `posted` and reads time through `now`, so
    // nothing it posts runs until frame() and time moves only when a test adds to `now`. The
    // listener is added twice on purpose: every expected report string lists each report once, so
    // a second add of the same listener must not double them.
    std::unique_ptr<VoiceKit> makeKit() {
        auto made = std::make_unique<VoiceKit>(
            home / "Library/VoiceKit", [this](std::function<void()> f) { posted.push_back(std::move(f)); },
            [this] { return now; });
        made->addListener(&recorder);
        made->addListener(&recorder);  // once is enough
        return made;
    }
    // Each test starts with an initialised kit; tests that need another start replace `kit`
    // through makeKit() and initialise it again.
    void SetUp() override {
        kit = makeKit();
        kit->initialise("key", "pkg");
    }
    // One frame: what was posted before it.
    void frame() {
        // Moving the queue out before running it means work posted while running goes to the next
        // frame, which is what makes an answer posted by an answer arrive one frame later; clear()
        // leaves the moved-from deque empty for certain.
        auto now = std::move(posted);
        posted.clear();
        for (auto& f : now) f();
    }
    // Frames 10 ms apart until nothing is posted any more (at most 1000).
    void settle() {
        // Caps the loop at 1000 frames, that is 10 s of kit time, so a kit that keeps posting
        // cannot hang the test.
        for (int i = 0; i < 1000 && !posted.empty(); ++i) {
            frame();
            now += 10ms;
        }
    }
    // Logs in and delivers the answer.
    void loggedIn(const std::string& name) {
        // Login returns its code at once but takes effect only with its answer, hence the frame;
        // with a null password the stored default credential is used.
        ASSERT_EQ(kit->login(name, nullptr), kOk);
        frame();
        ASSERT_EQ(recorder.take(), "login 0");
    }
    // Path of a file inside the kit's folder, home/Library/VoiceKit/NAME; library("") gives the
    // folder with its trailing slash.
    std::string library(const std::string& name) { return home / ("Library/VoiceKit/" + name); }

    // Declared before `kit`, so the folder outlives the kit; members are destroyed in reverse
    // order.
    TempDir home;
    // The test's clock starts one hour past the clock's zero and moves only when a test adds to
    // it.
    VoiceKit::Clock::time_point now = VoiceKit::Clock::time_point{} + 1h;
    // Work the kit posted and frame() has not run yet; filled through the lambda in makeKit().
    std::deque<std::function<void()>> posted;
    // Declared before `kit`, so the listener the kit points to is still alive while the kit is
    // destroyed.
    Recorder recorder;
    // The kit under test, destroyed first of all the members.
    std::unique_ptr<VoiceKit> kit;
};

}  // namespace

// A talk asked in the same chunk as the login fails with 2 (not logged in), because the login has
// not been answered yet; both reports come together at the next frame, login first.
TEST_F(VoiceKitTest, ReportsComeAtALaterFrameInOrder) {
    // Accepted now; the user is set only when its answer is delivered.
    EXPECT_EQ(kit->login("ann", nullptr), kOk);
    // logged in only from the frame that brings the answer
    EXPECT_EQ(kit->getLoginUser().name, "");
    // Returns kNotLoggedIn at once, and its report still waits for the frame.
    EXPECT_EQ(kit->startTalk(kit->getLoginUser(), 0, 0, 20000), kNotLoggedIn);
    EXPECT_EQ(recorder.take(), "");
    // Delivers both answers in the order the calls were made.
    frame();
    EXPECT_EQ(recorder.take(), "login 0, start 2");
    EXPECT_EQ(kit->getLoginUser().name, "ann");
}

// Logins and logouts are answered in the order asked, each taking effect with its answer.
TEST_F(VoiceKitTest, LoginsAndLogoutsTakeEffectWhenAnswered) {
    // A password that does not match the default credential ann was made with, used by the last
    // case.
    const std::string wrong = "wrong";
    struct Case {
        const char* what;
        bool loggedInBefore;  // as "ann"
        std::function<void()> chunk;
        const char* reports;
        const char* userAfter;
        const char* sentBy;  // the sender of the last message sent, or "" for none
    } cases[] = {
        {"login then logout", false, [&] { kit->login("ann", nullptr), kit->logout(); }, "login 0, logout 0", "", ""},
        {"two logins", false, [&] { kit->login("ann", nullptr), kit->login("bo", nullptr); }, "login 0, login 0", "bo",
         ""},
        {"two logouts", true, [&] { kit->logout(), kit->logout(); }, "logout 0, logout 2", "", ""},
        {"logout then login", true, [&] { kit->logout(), kit->login("bo", nullptr); }, "logout 0, login 0", "bo", ""},
        {"a logout during a talk", true, [&] { kit->startTalk(VoiceUser{"bo"}, 0, 0, 20000), kit->logout(); },
         "start 0, stop 0, send 0, logout 0", "", "ann"},
        {"a login during a talk", true, [&] { kit->startTalk(VoiceUser{"bo"}, 0, 0, 20000), kit->login("bo", nullptr); },
         "start 0, stop 0, send 0, login 0", "bo", "ann"},
        {"a stop asked after the logout, before its answer", true,
         [&] { kit->startTalk(VoiceUser{"bo"}, 0, 0, 20000), kit->logout(), kit->stopTalk(); },
         "start 0, stop 0, send 0, logout 0, stop 2", "", "ann"},
        // talks are answered in turn with logins and logouts too
        {"a talk asked after another login", true,
         [&] { kit->login("bo", nullptr), kit->startTalk(kit->getLoginUser(), 0, 0, 20000), kit->stopTalk(); },
         "login 0, start 0, stop 0, send 0", "bo", "bo"},
        {"a talk asked after a logout", true, [&] { kit->logout(), kit->startTalk(kit->getLoginUser(), 0, 0, 20000); },
         "logout 0, start 2", "", ""},
        {"a talk asked while nobody is logged in, before the login", false,
         [&] { kit->login("ann", nullptr), kit->startTalk(kit->getLoginUser(), 0, 0, 20000); }, "login 0, start 2",
         "ann", ""},
        {"a login that fails", true, [&] { kit->login("ann", &wrong); }, "login 4", "ann", ""},
    };
    // Each case gets a new kit on the same home, so users stored by earlier cases are still there;
    // for instance ann keeps her default-credential password, which makes the last case fail with
    // 4.
    for (const auto& c : cases) {
        kit = makeKit();
        kit->initialise("key", "pkg");
        if (c.loggedInBefore) loggedIn("ann");
        // Cleared so a case without a send leaves an empty sender, matching sentBy "".
        recorder.last = VoiceMessage{};
        // The chunk's calls run back to back through the comma operator with no frame between
        // them, so every answer arrives in the one frame that follows.
        c.chunk();
        frame();
        EXPECT_EQ(recorder.take(), c.reports) << c.what;
        EXPECT_EQ(kit->getLoginUser().name, c.userAfter) << c.what;
        EXPECT_EQ(recorder.last.sender.name, c.sentBy) << c.what;
        // Only a case that sent a talk's message also checks that its URL starts with the service
        // prefix.
        if (*c.sentBy) {
            EXPECT_EQ(recorder.last.media.url.rfind("voice://service/", 0), 0u) << c.what;
        }
        // After the answers, further frames must bring nothing: a talk ended by a logout or a
        // login must not end a second time at its maximum duration.
        settle();
        EXPECT_EQ(recorder.take(), "") << c.what;
    }
}

// A talk ends by itself at its maximum duration, whatever comes first after that moment.
TEST_F(VoiceKitTest, ATalkEndsAtItsMaximumDuration) {
    // One login for all cases; each case ends its talk, so the next one starts clean.
    loggedIn("ann");
    struct Case {
        const char* what;
        std::function<void()> after;  // at the maximum, before the next frame
        const char* reports;
    } cases[] = {
        {"the next frame", [] {}, "stop 0, send 0"},
        {"a stop", [&] { EXPECT_EQ(kit->stopTalk(), kNotTalking); }, "stop 0, send 0, stop 6"},
        {"a new talk", [&] { EXPECT_EQ(kit->startTalk(VoiceUser{"bo"}, 0, 0, 20000), kOk); }, "stop 0, send 0, start 0"},
    };
    for (const auto& c : cases) {
        // The last argument is the maximum duration, 20000 ms.
        ASSERT_EQ(kit->startTalk(VoiceUser{"bo"}, 0, 0, 20000), kOk);
        frame();
        EXPECT_EQ(recorder.take(), "start 0") << c.what;
        // One millisecond short of the maximum: the talk is still running and nothing is reported.
        now += 19999ms;
        frame();
        EXPECT_EQ(recorder.take(), "") << c.what;
        // At exactly 20000 ms the talk is over even though no frame has run yet, so the call in
        // `after` already sees no talk: stopTalk returns kNotTalking and a new startTalk returns
        // kOk.
        now += 1ms;
        c.after();
        frame();
        // The automatic stop and its send are reported before the report of the call made after
        // the moment.
        EXPECT_EQ(recorder.take(), c.reports) << c.what;
        // The recorded duration is the maximum itself, not the time the next frame came.
        EXPECT_EQ(recorder.last.media.duration, 20000) << c.what;
        EXPECT_EQ(recorder.last.media.url.rfind("voice://service/", 0), 0u) << c.what;
        // For the "a new talk" case this ends the talk the case started; otherwise it returns
        // kNotTalking and its "stop 6" report is discarded by the take below.
        kit->stopTalk();  // ends the new talk; finds none otherwise
        settle();
        recorder.take();
    }
    // stopped once it ended: no talk
    ASSERT_EQ(kit->startTalk(VoiceUser{"bo"}, 0, 0, 20000), kOk);
    // 25 s is past the 20 s maximum, so the talk is already over before the stop is asked.
    now += 25s;
    frame();
    EXPECT_EQ(kit->stopTalk(), kNotTalking);
    frame();
    EXPECT_EQ(recorder.take(), "start 0, stop 0, send 0, stop 6");
}

// The script learns of a send only through the message: one not recorded has no media URL,
// and its media is not on the service.
TEST_F(VoiceKitTest, AMessageThatCanNotBeRecordedUploadsNothing) {
    // Each case puts something in the way of the messages record, then talks 500 ms and sends a
    // text; both must fail with 8 (store failed) and leave nothing on the service.
    loggedIn("ann");
    struct Case {
        const char* what;
        std::function<void()> spoil;
        rlim_t fileSizeLimit;
    } cases[] = {
        {"a folder in the place of the messages", [&] { std::filesystem::create_directories(library("messages")); },
         RLIM_INFINITY},
        // a media file still fits, the record no longer does
        {"a full disk", [&] { writeFile(library("messages"), std::string(2047, '#') + "\n"); }, 1024},
    };
    for (const auto& c : cases) {
        // Starts every case with no messages record in the way.
        std::filesystem::remove_all(library("messages"));
        c.spoil();
        // The limit lasts until the end of this iteration, covering the talk, the send and the
        // frame; the folder case passes RLIM_INFINITY and so runs with no limit.
        FileSizeLimit full(c.fileSizeLimit);
        testing::internal::CaptureStdout();
        ASSERT_EQ(kit->startTalk(VoiceUser{"bo"}, 0, 0, 20000), kOk);
        now += 500ms;
        kit->stopTalk();
        frame();
        // The talk itself stops well (stop 0) while its message fails with 8.
        EXPECT_EQ(recorder.take(), "start 0, stop 0, send 8") << c.what;
        // A failed send carries no URL, so a script can not try to download media that was never
        // kept.
        EXPECT_EQ(recorder.last.media.url, "") << c.what;
        // The duration is still the 500 ms recorded.
        EXPECT_EQ(recorder.last.media.duration, 500) << c.what;
        // A text send fails the same way right away; its report comes with the next frame and is
        // dropped there.
        EXPECT_EQ(kit->sendMessage(kit->createTextMessage(VoiceUser{"bo"}, "t")), kStoreFailed) << c.what;
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_NE(console.find("voice: can not write " + library("messages") + "\n"), std::string::npos) << console;
        // The service folder is either missing or empty: the media of the failed talk was not left
        // behind.
        EXPECT_TRUE(!std::filesystem::exists(library("service")) || std::filesystem::is_empty(library("service")))
            << c.what;
        // Delivers the report of the failed text send so the next case starts with no leftovers.
        frame();
        recorder.take();
    }
    // mended, it sends again
    std::filesystem::remove(library("messages"));
    // The size limit is gone and the messages file removed, so the same talk now sends with 0 and
    // gets a URL.
    kit->startTalk(VoiceUser{"bo"}, 0, 0, 20000);
    now += 500ms;
    kit->stopTalk();
    frame();
    EXPECT_EQ(recorder.take(), "start 0, stop 0, send 0");
    EXPECT_NE(recorder.last.media.url, "");
}

// The cases run in order on one kit and build on each other; the table also shows each code's
// number: 0 ok, 1 not initialised, 2 not logged in, 3 bad name, 4 wrong password, 5 already
// talking, 6 not talking, 7 unknown media, 8 store failed.
TEST_F(VoiceKitTest, FailureCodes) {
    // The password ann is made with in the "login" case; the next case's default credential then
    // no longer matches it.
    const std::string one = "x";
    struct Case {
        const char* what;
        std::function<int()> call;
        int code;
        const char* report;
    } cases[] = {
        {"initialise without a key", [&] { return kit->initialise("", "pkg"); }, kBadArgument, ""},
        {"logout before login", [&] { return kit->logout(); }, kNotLoggedIn, "logout 2"},
        {"talk before login", [&] { return kit->startTalk(VoiceUser{"ann"}, 0, 0, 100); }, kNotLoggedIn, "start 2"},
        {"send before login", [&] { return kit->sendMessage(kit->createTextMessage(VoiceUser{"b"}, "t")); }, kNotLoggedIn, "send 2"},
        {"empty name", [&] { return kit->login("", nullptr); }, kBadName, "login 3"},
        {"name with a blank", [&] { return kit->login("a b", nullptr); }, kBadName, "login 3"},
        {"name too long", [&] { return kit->login(std::string(65, 'n'), nullptr); }, kBadName, "login 3"},
        {"login", [&] { return kit->login("ann", &one); }, kOk, "login 0"},
        {"another password", [&] { return kit->login("ann", nullptr); }, kWrongPassword, "login 4"},
        {"stop without a talk", [&] { return kit->stopTalk(); }, kNotTalking, "stop 6"},
        {"talk to nobody", [&] { return kit->startTalk(VoiceUser{}, 0, 0, 100); }, kBadName, "start 3"},
        {"talk", [&] { return kit->startTalk(VoiceUser{"ann"}, 0, 0, 100); }, kOk, "start 0"},
        {"talk again", [&] { return kit->startTalk(VoiceUser{"ann"}, 0, 0, 100); }, kAlreadyTalking, "start 5"},
        {"send to nobody", [&] { return kit->sendMessage(kit->createTextMessage(VoiceUser{}, "t")); }, kBadName, "send 3"},
        {"voice message without a file",
         [&] {
             // A voice message whose media path names no file, so the send fails with 7.
             VoiceMessage m = kit->createMessage(VoiceUser{"bo"});
             m.type = kVoiceMessage;
             m.media.path = home / "none.voice";
             return kit->sendMessage(m);
         },
         kUnknownMedia, "send 7"},
        {"play a file that is no voice message",
         [&] {
             // A file whose content the kit does not accept as a voice message; playing it returns
             // 7 with no report, only a console line.
             writeFile(home / "other.voice", "TOLVOVOICE1 12x\n");
             VoiceMessage m;
             m.media.path = home / "other.voice";
             return kit->playMessage(m);
         },
         kUnknownMedia, ""},
        {"stop playing while nothing plays", [&] { return kit->stopPlay(); }, kNotPlaying, ""},
        {"logout, which ends the talk", [&] { return kit->logout(); }, kOk, "stop 0, send 0, logout 0"},
    };
    // Captures the console for the whole table; the two lines expected are checked after the loop.
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        // The code comes back from the call itself; the report, when there is one, only with the
        // frame.
        EXPECT_EQ(c.call(), c.code) << c.what;
        frame();
        // A failed initialise reports nothing and leaves the kit initialised from SetUp, which is
        // why "logout before login" gets 2 rather than 1.
        EXPECT_EQ(recorder.take(), c.report) << c.what;
    }
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("voice: initialise needs an application key"), std::string::npos) << console;
    EXPECT_NE(console.find("voice: can not play '" + home / "other.voice" + "': no voice message there"), std::string::npos);

    // A kit built on the same home with no clock argument and never initialised; it shares
    // `posted` and the recorder with the fixture's kit.
    VoiceKit fresh(home / "Library/VoiceKit", [this](std::function<void()> f) { posted.push_back(std::move(f)); });
    fresh.addListener(&recorder);
    // Without initialise a login fails with 1, even with ann's right password.
    EXPECT_EQ(fresh.login("ann", &one), kNotInitialised);
    VoiceMessage any;
    // A play on an uninitialised kit returns 1 and posts no report; a download reports its 1
    // through the listener only.
    EXPECT_EQ(fresh.playMessage(any), kNotInitialised);
    fresh.downloadMediaInMessage(any);
    frame();
    EXPECT_EQ(recorder.take(), "login 1, download 1");
}

// The whole path of a talk: upload to the service folder, download to the cache, then timed
// playing.
TEST_F(VoiceKitTest, ATalkIsSentToItsTargetThenDownloadedAndPlayed) {
    loggedIn("ann");
    // Ann talks to bo for 30 ms of test time, which becomes the media's duration.
    kit->startTalk(VoiceUser{"bo"}, 0, 0, 20000);
    now += 30ms;
    kit->stopTalk();
    frame();
    EXPECT_EQ(recorder.take(), "start 0, stop 0, send 0");
    const VoiceMessage sent = recorder.last;
    EXPECT_EQ(sent.type, kVoiceMessage);
    EXPECT_EQ(sent.sender.name, "ann");
    EXPECT_EQ(sent.receiver.name, "bo");
    EXPECT_EQ(sent.media.duration, 30);
    ASSERT_EQ(sent.media.url.rfind("voice://service/", 0), 0u);
    const std::string id = sent.media.url.substr(16);
    EXPECT_TRUE(std::filesystem::exists(library("service/" + id + ".voice")));

    VoiceMessage wanted = kit->createMessage(kit->getLoginUser());
    wanted.type = kVoiceMessage;
    wanted.media.url = sent.media.url;
    kit->downloadMediaInMessage(wanted);
    // An unknown ID, a name reaching out of the folder, another scheme and an empty URL are all
    // refused with 7.
    for (const char* url : {"voice://service/0123456789abcdef", "voice://service/../users", "http://x/", ""}) {
        wanted.media.url = url;
        kit->downloadMediaInMessage(wanted);
    }
    frame();
    // Reports keep the order of the calls: the good download first, then the four refusals.
    EXPECT_EQ(recorder.take(), "download 0, download 7, download 7, download 7, download 7");
    wanted.media.url = sent.media.url;
    kit->downloadMediaInMessage(wanted);
    frame();
    recorder.take();
    // A downloaded media is copied into the cache under the same ID.
    EXPECT_EQ(recorder.last.media.path, library("cache/" + id + ".voice"));
    EXPECT_EQ(recorder.last.media.duration, 30);

    // played: the stop comes once the duration has passed
    EXPECT_EQ(kit->playMessage(recorder.last), kOk);
    frame();
    EXPECT_EQ(recorder.take(), "play");
    // One millisecond before the 30 ms duration, the play is still going.
    now += 29ms;
    frame();
    EXPECT_EQ(recorder.take(), "");
    now += 1ms;
    frame();
    EXPECT_EQ(recorder.take(), "played");

    // a stop ends it at once, and a new play ends the one playing; no stop comes twice
    kit->playMessage(recorder.last);
    kit->stopPlay();
    kit->playMessage(recorder.last);
    kit->playMessage(recorder.last);
    settle();
    EXPECT_EQ(recorder.take(), "play, played, play, played, play, played");

    // the console lists what the service holds for a user
    kit->sendMessage(kit->createTextMessage(VoiceUser{"bo"}, "hi\nthere"));
    // The text just sent holds a line break, which the inbox prints escaped as \x0a.
    testing::internal::CaptureStdout();
    // An inbox command with exactly one valid name is handled and returns true, even for a name
    // with no messages.
    EXPECT_TRUE(kit->handleConsoleCommand({"inbox", "bo"}));
    EXPECT_TRUE(kit->handleConsoleCommand({"inbox", "nobody"}));
    // A missing or extra argument prints the name rule and returns false; an empty command prints
    // the command list; an unknown one is named with its control byte escaped.
    EXPECT_FALSE(kit->handleConsoleCommand({"inbox"}));
    EXPECT_FALSE(kit->handleConsoleCommand({"inbox", "a", "b"}));
    EXPECT_FALSE(kit->handleConsoleCommand({}));
    EXPECT_FALSE(kit->handleConsoleCommand({"bogus\x1b"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "voice: bo has 2 message(s)\n"
              "voice: voice message from ann, 30 ms, " + sent.media.url + "\n"
              "voice: text message from ann: hi\\x0athere\n"
              "voice: nobody has 0 message(s)\n"
              "voice: a name is 1 to 64 printable ASCII characters without spaces (type: voice inbox NAME)\n"
              "voice: a name is 1 to 64 printable ASCII characters without spaces (type: voice inbox NAME)\n"
              "voice: commands: voice inbox NAME\n"
              "voice: unknown command 'voice bogus\\x1b' (commands: voice inbox NAME)\n");
}

// Users and the default credential are stored in the kit's folder, so a new kit on the same home
// still knows both; no frame ran before the kit was replaced, yet both logins were kept.
TEST_F(VoiceKitTest, TheDefaultCredentialAndTheUsersLastAcrossStarts) {
    const std::string secret = "s";
    kit->login("ann", nullptr);
    kit->login("bo", &secret);
    // The old kit is destroyed with its answers still queued in `posted`; the new kit never runs a
    // frame, so they are never delivered.
    kit = makeKit();
    kit->initialise("key", "pkg");
    EXPECT_EQ(kit->login("ann", nullptr), kOk);
    EXPECT_EQ(kit->login("bo", nullptr), kWrongPassword);
    EXPECT_EQ(kit->login("bo", &secret), kOk);
}

// Ann is stored with a password, then the credential is cut to a short line and two lines that do
// not parse are added to the users file.
TEST_F(VoiceKitTest, DamagedFilesAreSkippedOrReplaced) {
    const std::string secret = "s";
    kit->login("ann", &secret);
    writeFile(library("credential"), "short\n");
    writeFile(library("users"), testsupport::readFile(library("users")) + "no-password-field\nbad name zz\n");
    testing::internal::CaptureStdout();
    // The new kit reads both files on its first login and reports both problems on the console.
    kit = makeKit();
    kit->initialise("key", "pkg");
    EXPECT_EQ(kit->login("ann", &secret), kOk);  // the good line is kept
    // The default credential made in place of the damaged one logs in a new user.
    EXPECT_EQ(kit->login("new", nullptr), kOk);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("voice: skipped 2 damaged line(s) of " + library("users")), std::string::npos) << console;
    EXPECT_NE(console.find("voice: the stored default credential is damaged; a new one replaces it"), std::string::npos);
    // 33 bytes: a credential of 32 characters, like the one used in a later test, followed by its
    // line end.
    EXPECT_EQ(testsupport::readFile(library("credential")).size(), 33u);
}

// A regular file stands where the kit's folder should be, so nothing can be written under it.
TEST_F(VoiceKitTest, AKitFolderThatCanNotBeWrittenFailsOnlyWhatNeedsIt) {
    std::filesystem::remove_all(home / "Library");
    writeFile(home / "Library/VoiceKit", "a file in the folder's place");
    testing::internal::CaptureStdout();
    kit = makeKit();
    kit->initialise("key", "pkg");
    // The login succeeds and the user is kept in memory only, with one console line saying so.
    EXPECT_EQ(kit->login("ann", nullptr), kOk);  // kept in memory
    frame();
    // The talk starts, but its stop fails with 8 and no send report follows for it; the "send 8"
    // seen is the text send's.
    kit->startTalk(VoiceUser{"ann"}, 0, 0, 100);
    kit->stopTalk();
    EXPECT_EQ(kit->sendMessage(kit->createTextMessage(VoiceUser{"bo"}, "t")), kStoreFailed);
    frame();
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(recorder.take(), "login 0, start 0, stop 8, send 8");
    EXPECT_NE(console.find("voice: can not store the users; they are kept until the host stops"), std::string::npos)
        << console;
}

// A kit destroyed with answers still queued must not report them: the queued work runs after the
// kit is gone and the listener hears nothing.
TEST_F(VoiceKitTest, ReportsOfAKitThatIsGoneAreDropped) {
    loggedIn("ann");
    kit->startTalk(VoiceUser{"ann"}, 0, 0, 100);
    kit->logout();
    now += 1s;
    // The queued work from the login, talk and logout outlives the kit in `posted`.
    kit.reset();
    frame();
    EXPECT_EQ(recorder.take(), "");
}

// Static calls, used with no kit object at all, on the home given to setHomeDirectory.
TEST(VoiceKitCache, ClearCachedAudioRemovesTheCacheOnly) {
    TempDir home;
    writeFile(home / "Library/VoiceKit/cache/a.voice", "TOLVOVOICE1 1\n");
    writeFile(home / "Library/VoiceKit/cache/b", "x");
    writeFile(home / "Library/VoiceKit/service/c.voice", "TOLVOVOICE1 1\n");
    VoiceKit::setHomeDirectory(home.path());
    // Everything in the cache goes, including a file that is no voice media; the service folder is
    // left alone.
    VoiceKit::clearCachedAudio();
    EXPECT_TRUE(std::filesystem::is_empty(home / "Library/VoiceKit/cache"));
    EXPECT_TRUE(std::filesystem::exists(home / "Library/VoiceKit/service/c.voice"));
    // On a home with no kit folder, clearing the cache does nothing and raises nothing.
    VoiceKit::setHomeDirectory(home / "missing");
    VoiceKit::clearCachedAudio();  // nothing there: nothing happens
}

namespace {

// The content of the test's own file outside the home; it must come out of every run unchanged.
const char kOutside[] = "someone else's file\n";

// What lies at a name instead of a regular file, as the kit's line names it.
struct Damage {
    // The name of the damage, used in SCOPED_TRACE and to tell the huge-file case apart.
    const char* what;
    // What the kit's line says the thing is, after "is".
    const char* cause;  // "" for the link to the test's own file outside the home
    // Creates the damage at `path`; only the outside link uses `outside`.
    std::function<void(const std::string& path, const std::string& outside)> make;
};

// Extends an empty file to `size` with truncate, so a huge file is made without writing its bytes;
// its content reads as zero bytes.
void sparse(const std::string& path, off_t size) {
    writeFile(path, "");
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// A FIFO: opening it for reading would wait for a writer, so any read of it would hang the kit.
const Damage kFifo{"a FIFO", "a FIFO", [](auto& path, auto&) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }};
// 64LL << 30 is 64 GiB, far past the kit's 16 MiB bound.
const Damage kHuge{"a 64 GB file", "larger than 16 MiB", [](auto& path, auto&) { sparse(path, 64LL << 30); }};
// A link to an endless source: reading it never reaches an end.
const Damage kZero{"a link to /dev/zero", "a link to /dev/zero",
                   [](auto& path, auto&) { std::filesystem::create_symlink("/dev/zero", path); }};
// A link to the test's file outside the home; the expected cause is built from its path at the
// time of the check.
const Damage kOutsideLink{"a link outside the home", "",
                          [](auto& path, auto& outside) { std::filesystem::create_symlink(outside, path); }};

// symlink_status does not follow links, so a link is seen as a link and not as what it points to.
std::filesystem::file_type typeAt(const std::string& path) { return std::filesystem::symlink_status(path).type(); }

// Counts occurrences, searching again from one past each hit; the tests use it to require a line
// exactly once, neither missing nor repeated.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

// Whatever lies at the name of a file the kit writes is never written through: it is kept
// aside with one line naming it, and a regular file takes its place.
TEST_F(VoiceKitTest, NothingAtAFilesNameIsWrittenThrough) {
    // A folder outside the home holding only the file a link may point to; the check below proves
    // nothing else appeared in it.
    TempDir elsewhere;
    const std::string outside = elsewhere / "precious";
    const std::string secret = "s";
    // Set in every iteration before the case acts; the cache case reads it through its reference
    // capture.
    std::string id;  // of the media on the service, for the download
    struct Case {
        const char* place;
        std::function<void()> act;
        const char* report;
    } cases[] = {
        {"users", [&] { EXPECT_EQ(kit->login("bo", &secret), kOk); }, "login 0"},
        {"users.new", [&] { EXPECT_EQ(kit->login("bo", &secret), kOk); }, "login 0"},
        {"credential", [&] { EXPECT_EQ(kit->login("bo", nullptr), kOk); }, "login 0"},
        {"credential.new", [&] { EXPECT_EQ(kit->login("bo", nullptr), kOk); }, "login 0"},
        {"messages", [&] { EXPECT_EQ(kit->sendMessage(kit->createTextMessage(VoiceUser{"bo"}, "t")), kOk); },
         "send 0"},
        {"cache/ID.voice",
         [&] {
             VoiceMessage m = kit->createMessage(VoiceUser{"ann"});
             m.type = kVoiceMessage;
             m.media.url = "voice://service/" + id;
             kit->downloadMediaInMessage(m);
         },
         "download 0"},
    };
    // Every damage at every name, each time on a home built again from nothing.
    for (const Damage& damage : {kOutsideLink, kZero, kFifo}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.place) + ", " + damage.what);
            // Clears the kit's folder, so users, credential, messages and media all start empty.
            std::filesystem::remove_all(home / "Library");
            writeFile(outside, kOutside);
            kit = makeKit();
            kit->initialise("key", "pkg");
            // users read, the default credential not yet
            kit->login("ann", &secret);
            // Asked before the login's answer, this talk fails with 2; the second one, asked after
            // the frame, records 10 ms and uploads media whose ID the download case needs.
            kit->startTalk(VoiceUser{"ann"}, 0, 0, 20000);
            frame();
            kit->startTalk(VoiceUser{"ann"}, 0, 0, 20000);
            now += 10ms;
            kit->stopTalk();
            frame();
            ASSERT_EQ(recorder.take(), "login 0, start 2, start 0, stop 0, send 0");
            id = recorder.last.media.url.substr(16);
            std::string place = c.place;
            // "cache/" is 6 characters, so characters 6 and 7 are the "ID" placeholder, replaced
            // by the real media ID.
            if (place.rfind("cache/ID", 0) == 0) place.replace(6, 2, id);
            const std::string path = library(place);
            // Removes what the login or the talk wrote at the name; for the .new names there is
            // usually nothing there and the call does nothing.
            std::filesystem::remove(path);
            damage.make(path, outside);
            // The damage's own type, which the kept-aside copy must still have afterwards.
            const auto type = typeAt(path);

            testing::internal::CaptureStdout();
            c.act();
            frame();
            const std::string console = testing::internal::GetCapturedStdout();
            EXPECT_EQ(recorder.take(), c.report);
            EXPECT_EQ(testsupport::readFile(outside), kOutside);
            // Exactly one entry in the outside folder: nothing was written through a link to
            // create another file there.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()), {}), 1);
            // The outside link's cause is its path, known only once the folder exists.
            const std::string cause = *damage.cause ? damage.cause : "a link to " + outside;
            EXPECT_EQ(count(console, "voice: " + path + " is " + cause + "; kept it as " + path + ".damaged\n"), 1u)
                << console;
            EXPECT_EQ(typeAt(path + ".damaged"), type);
            // a temporary file is renamed into place; the others are regular files now
            if (place.size() < 4 || place.compare(place.size() - 4, 4, ".new") != 0) {
                EXPECT_EQ(typeAt(path), std::filesystem::file_type::regular);
            } else {
                EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
            }
        }
    }
}

// A store that is no regular file, or is past the bound, is never read or waited on: it is
// set aside with one line, and the kit carries on with a regular file in its place. The
// messages are only appended to: a huge one stays, and only its end is listed.
TEST_F(VoiceKitTest, WhatIsNoRegularFileIsNeverReadOrWaitedOn) {
    // Each store with each of the four damages; the kit must read around them, set them aside and
    // carry on.
    TempDir elsewhere;
    const std::string outside = elsewhere / "precious";
    for (const char* store : {"users", "credential", "messages"}) {
        for (const Damage& damage : {kFifo, kHuge, kZero, kOutsideLink}) {
            SCOPED_TRACE(std::string(store) + ", " + damage.what);
            std::filesystem::remove_all(home / "Library");
            writeFile(outside, kOutside);
            const std::string path = library(store);
            // Creates the kit's folder so the damage can be put inside it.
            std::filesystem::create_directories(library(""));
            damage.make(path, outside);
            const auto type = typeAt(path);

            testing::internal::CaptureStdout();
            kit = makeKit();
            kit->initialise("key", "pkg");
            // The login with the default credential needs both the users and the credential files,
            // whichever of them is damaged.
            EXPECT_EQ(kit->login("ann", nullptr), kOk);
            frame();
            // The text is sent through the messages record, and the inbox then lists it from the
            // same file.
            EXPECT_EQ(kit->sendMessage(kit->createTextMessage(VoiceUser{"bo"}, "hi")), kOk);
            frame();
            EXPECT_TRUE(kit->handleConsoleCommand({"inbox", "bo"}));
            const std::string console = testing::internal::GetCapturedStdout();
            EXPECT_EQ(recorder.take(), "login 0, send 0");
            EXPECT_NE(console.find("voice: bo has 1 message(s)\nvoice: text message from ann: hi\n"), std::string::npos)
                << console;
            EXPECT_EQ(testsupport::readFile(outside), kOutside);
            // Whatever was there, a regular file now stands at the name.
            EXPECT_EQ(typeAt(path), std::filesystem::file_type::regular);
            // Compares the `what` pointers, which match because the loop's Damage objects are
            // copies of the constants.
            if (std::string(store) == "messages" && damage.what == kHuge.what) {
                // The sparse file ends without a line end, so it is reported as ending in a cut
                // line and kept; only its last 16 MiB are listed, and no ".damaged" copy is
                // expected, hence the continue.
                EXPECT_EQ(count(console, "voice: " + path + " ends in a cut line"), 1u) << console;
                EXPECT_EQ(count(console, "voice: " + path +
                                             " is larger than 16 MiB; only the messages in its last 16 MiB are listed\n"),
                          1u)
                    << console;
                continue;
            }
            const std::string cause = *damage.cause ? damage.cause : "a link to " + outside;
            EXPECT_EQ(count(console, "voice: " + path + " is " + cause + "; kept it as " + path + ".damaged\n"), 1u)
                << console;
            // The copy set aside keeps the type of what was found: FIFO, link or file.
            EXPECT_EQ(typeAt(path + ".damaged"), type);
        }
    }
}

// A voice message sent after the last record was cut short is not lost: it starts on a
// line of its own, and the cut line stays.
TEST_F(VoiceKitTest, AMessageAfterACutLineIsKept) {
    // Two records, the second cut before its line end; only the first one is listed, as ann's text
    // "hi".
    const std::string before = "ann someone 0 0 - 6869\nann someone 0 0 - 68656";  // cut inside its text
    writeFile(library("messages"), before);
    loggedIn("ann");
    // Captures the console before the talk, so the note about the cut line, printed when the kit
    // first writes the record, is caught.
    testing::internal::CaptureStdout();
    kit->startTalk(VoiceUser{"someone"}, 0, 0, 20000);
    now += 40ms;
    kit->stopTalk();
    frame();
    const std::string url = recorder.last.media.url;
    kit->sendMessage(kit->createTextMessage(VoiceUser{"someone"}, "yo"));
    frame();
    // The talk's stop and its send, then the text's send, each answered in order.
    EXPECT_EQ(recorder.take(), "start 0, stop 0, send 0, send 0");
    kit->handleConsoleCommand({"inbox", "someone"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "voice: " + library("messages") +
                  " ends in a cut line; it stays, and the next record starts on a line of its own\n"
                  "voice: someone has 3 message(s)\n"
                  "voice: text message from ann: hi\n"
                  "voice: voice message from ann, 40 ms, " + url + "\n"
                  "voice: text message from ann: yo\n");
    // The file must start with the old bytes unchanged, then a line end the kit added, then the
    // voice record on a line of its own.
    EXPECT_EQ(testsupport::readFile(library("messages")).rfind(before + "\nann someone 2 40 " + url + " \n", 0), 0u);
}

namespace {

// Two lowercase hex digits per byte; the 3-byte buffer fits both digits and the terminating NUL,
// and unsigned char keeps a byte such as 0xff from printing as a negative number. A byte 0x0a
// becomes "0a".
std::string hexOf(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

}  // namespace

// A damaged record is reported and never taken as good; a good credential is kept whatever
// follows it.
TEST_F(VoiceKitTest, DamagedRecordsAreReportedAndNotTakenAsGood) {
    // A credential of 32 characters; a users file with ann's password as its hex is what a login
    // with this credential as default would leave.
    const std::string credential = "0123456789abcdef0123456789abcdef";
    // The password of the cases that log ann in with one, which rewrites her line in the users
    // file.
    const std::string secret = "secret";
    struct Case {
        const char* what;
        // With nullptr, the users file holds only ann, made with the credential above.
        const char* users;       // nullptr: "ann" made with the credential above
        const char* credential;  // nullptr: no file
        const std::string* password;
        int code;          // of ann's login
        const char* line;  // the one console line, "{}" for the kit's folder
        std::function<void()> check;
    } cases[] = {
        {"users cut inside a line", "bo 62\nann 7365", nullptr, &secret, kOk, "skipped 1 damaged line(s) of {}users",
         [&] { EXPECT_EQ(testsupport::readFile(library("users")), "ann 736563726574\nbo 62\n"); }},
        {"users with a line that does not parse", "ann 73zz\nbo 62\n", nullptr, &secret, kOk,
         "skipped 1 damaged line(s) of {}users",
         [&] { EXPECT_EQ(testsupport::readFile(library("users")), "ann 736563726574\nbo 62\n"); }},
        {"bytes after a good credential", nullptr, "0123456789abcdef0123456789abcdef\ngarbage\n", nullptr, kOk,
         "{}credential has 8 byte(s) after its credential; kept the file as {}credential.damaged, and the "
         "credential alone in its place",
         [&] {
             // A good credential followed by extra bytes stays the default, alone in the file,
             // while the whole file is kept as credential.damaged.
             EXPECT_EQ(testsupport::readFile(library("credential")), credential + "\n");
             EXPECT_EQ(testsupport::readFile(library("credential.damaged")), credential + "\ngarbage\n");
         }},
        {"a good credential without its line end", nullptr, "0123456789abcdef0123456789abcdef", nullptr, kOk, "",
         [&] { EXPECT_EQ(testsupport::readFile(library("credential")), credential); }},
        // a new credential no longer logs in the user made with the old one
        {"an empty credential", nullptr, "", nullptr, kWrongPassword,
         "the stored default credential is empty; a new one replaces it",
         [&] { EXPECT_EQ(testsupport::readFile(library("credential")).size(), 33u); }},
        {"a credential cut short", nullptr, "0123456789abcdef0123", nullptr, kWrongPassword,
         "the stored default credential is damaged; a new one replaces it",
         [&] { EXPECT_EQ(testsupport::readFile(library("credential")).size(), 33u); }},
        {"no credential", nullptr, nullptr, nullptr, kWrongPassword,
         "there is no stored default credential; a new one is made",
         [&] { EXPECT_EQ(testsupport::readFile(library("credential")).size(), 33u); }},
    };
    // Each case starts from an empty kit folder with its own users and credential files.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home / "Library");
        writeFile(library("users"), c.users ? c.users : "ann " + hexOf(credential) + "\n");
        if (c.credential) writeFile(library("credential"), c.credential);
        std::string line = c.line;
        // Replaces every "{}" with the kit's folder, which ends in a slash, so "{}users" becomes
        // the users file's full path.
        for (size_t at; (at = line.find("{}")) != std::string::npos;) line.replace(at, 2, library(""));
        testing::internal::CaptureStdout();
        kit = makeKit();
        kit->initialise("key", "pkg");
        EXPECT_EQ(kit->login("ann", c.password), c.code);
        // Exactly one console line, or none when the case expects none.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), line.empty() ? "" : "voice: " + line + "\n");
        c.check();
    }
}

// A store that can't be read is never written over: the login that needs it fails with one
// line, and the next one tries again. Run as an unprivileged user, as root reads everything.
TEST_F(VoiceKitTest, AStoreThatCanNotBeReadIsLeftAsItIs) {
    // The password for the case that logs in with one; the other two cases use the default
    // credential.
    const std::string secret = "s";
    struct Case {
        const char* store;
        const std::string* password;
    } cases[] = {{"users", &secret}, {"users", nullptr}, {"credential", nullptr}};
    // The same unreadable store, met by a login with a password and by one with the default
    // credential.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.store) + (c.password ? ", a password" : ", the default credential"));
        std::filesystem::remove_all(home / "Library");
        kit = makeKit();
        kit->initialise("key", "pkg");
        // A login with the default credential writes both the users and the credential files.
        loggedIn("ann");  // both stores written
        const std::string path = library(c.store);
        const std::string before = testsupport::readFile(path);
        // Opens the folders to every user, so only the file's own mode stops the other user from
        // reading.
        for (const char* folder : {"", "Library", "Library/VoiceKit"})
            std::filesystem::permissions(home / folder, std::filesystem::perms::all);
        // owned by root, mode 600, read by another user; or by its owner, mode 000
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        if (::geteuid() != 0) {
            ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        }

        // Counts the results recorded before the run in another user, so the child can tell
        // whether its own checks added any.
        const int failuresBefore = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        // The checks inside run as another user; their outcome reaches this test only through the
        // exit code, 0 when no result was added.
        const int exitCode = testsupport::exitCodeAsOtherUser([&] {
            testing::internal::CaptureStdout();
            kit = makeKit();
            kit->initialise("key", "pkg");
            // Two logins in a row both fail with 8, each printing the same line: the store is
            // tried again on every login.
            const int first = kit->login("bo", c.password);
            const int second = kit->login("bo", c.password);
            frame();
            const std::string console = testing::internal::GetCapturedStdout();
            EXPECT_EQ(first, kStoreFailed);
            EXPECT_EQ(second, kStoreFailed);
            EXPECT_EQ(recorder.take(), "login 8, login 8");
            const std::string line = "voice: can not read " + path + " (Permission denied); it is left as it is\n";
            EXPECT_EQ(console, line + line);
            const int failures = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
            return failures == failuresBefore ? 0 : 1;
        });
        EXPECT_EQ(exitCode, 0);
        ::chmod(path.c_str(), 0600);
        // The store is left byte for byte as it was, and no ".damaged" copy is made.
        EXPECT_EQ(testsupport::readFile(path), before);
        EXPECT_FALSE(std::filesystem::exists(path + ".damaged"));
    }
}

// The inbox only reads: what is no regular file is named and left where it is.
TEST_F(VoiceKitTest, TheInboxNeverWaitsOnWhatLiesInTheMessagesPlace) {
    // The outside file holds a record for bo, so a read through the link would list one message
    // for bo.
    TempDir elsewhere;
    const std::string outside = elsewhere / "precious";
    writeFile(outside, "ann bo 0 0 - 6869\n");
    for (const Damage& damage : {kFifo, kZero, kOutsideLink}) {
        SCOPED_TRACE(damage.what);
        std::filesystem::remove_all(home / "Library");
        std::filesystem::create_directories(library(""));
        damage.make(library("messages"), outside);
        const auto type = typeAt(library("messages"));
        const std::string cause = *damage.cause ? damage.cause : "a link to " + outside;
        testing::internal::CaptureStdout();
        // The inbox runs without any login and, for each damage, names the cause and counts no
        // messages.
        EXPECT_TRUE(kit->handleConsoleCommand({"inbox", "bo"}));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "voice: can not read " + library("messages") + " (" + cause + ")\nvoice: bo has 0 message(s)\n");
        // The damage is still there with its own type: the inbox does not set it aside.
        EXPECT_EQ(typeAt(library("messages")), type);
    }
}

namespace {

// What a script can tell of the service from outside, checked as the reports come: the
// rules of the README's "What the local service does". The calls go through it, so that
// each is noted with what its report must be.
class SessionModel : public VoiceListener {
public:
    // Kept across kits, as the service's files are.
    struct Service {
        // Each user's password as the model believes the service holds it, set when a login is
        // asked; it lasts across seeds as the files do.
        std::map<std::string, std::string> passwords;  // "*" for the default credential
        // Each talk's media by URL with its duration, filled from the talks' send reports.
        std::map<std::string, int> durations;          // of the media the service holds, by URL
        // Paths of successful downloads, which later plays pick from.
        std::vector<std::string> paths;                // downloaded media
    };

    // The model keeps references; the Service must outlive it, as it outlives every seed's kit.
    SessionModel(VoiceKit& kit, Service& service) : kit_(kit), service_(service) {}

    // Only the first rule broken is kept, since expect() ignores the later ones.
    std::string failure;  // the first rule broken
    // The calls and frames so far, printed when a seed fails.
    std::vector<std::string> steps;

    // Only an initialise with a key makes the model initialised; a keyless one after a good one
    // leaves the kit initialised, as the failure-code test shows.
    void initialise(bool withKey) {
        call(withKey ? "init" : "init without a key", [&] { kit_.initialise(withKey ? "key" : "", "pkg"); });
        if (withKey) initialised_ = true;
    }
    // Predicts the login's code at call time: not initialised, bad name, or a known name with
    // another password; otherwise the password becomes the stored one at once, as the stored users
    // outlive a kit whose answers never came.
    void login(const std::string& name, const std::string* password) {
        const std::string given = password ? *password : "*";
        int code = kOk;
        if (!initialised_) code = kNotInitialised;
        else if (!VoiceStore::validName(name)) code = kBadName;
        else if (auto known = service_.passwords.find(name); known != service_.passwords.end() && known->second != given)
            code = kWrongPassword;
        else service_.passwords[name] = given;
        // Answers are queued in call order with a sequence number, so each report can be checked
        // against the call that caused it.
        answers_.push_back({Answer::login, ++seq_, name, code});
        call("login " + name + " " + given, [&] { expect(kit_.login(name, password) == code, "login's code"); });
    }
    // A logout's code depends on who is logged in when it is answered, so onLogout works it out
    // then.
    void logout() {
        answers_.push_back({Answer::logout, ++seq_, "", 0});
        call("logout", [&] { kit_.logout(); });
    }
    // The code kept is kNotLoggedIn when nobody is logged in by the answers so far, even if a
    // login asked earlier will succeed; the bad-name and already-talking checks wait for the
    // report.
    void startTalk(const VoiceUser& target) {
        answers_.push_back({Answer::start, ++seq_, target.name, user_.empty() ? kNotLoggedIn : kOk});
        call("start talk to '" + target.name + "'", [&] { kit_.startTalk(target, 0, 0, 20000); });
    }
    // A talk also stops at its maximum duration or with a logout or login, so stops are only
    // counted and not queued.
    void stopTalk() {
        ++stopsAsked_;
        call("stop talk", [&] { kit_.stopTalk(); });
    }
    // A text send's code is fixed at call time, from the model's state.
    void sendText() {
        const int code = !initialised_ ? kNotInitialised : user_.empty() ? kNotLoggedIn : kOk;
        sends_.push_back({++seq_, code});
        call("send", [&] { kit_.sendMessage(kit_.createTextMessage(kit_.userFromName("someone"), "hellohello")); });
    }
    // A download succeeds only for a URL a talk's send report gave; any other URL is expected to
    // fail with 7.
    void download(const std::string& url) {
        const int code = !initialised_ ? kNotInitialised
                         : user_.empty() ? kNotLoggedIn
                         : service_.durations.count(url) ? kOk : kUnknownMedia;
        downloads_.push_back({++seq_, code, url});
        VoiceMessage message = kit_.createMessage(kit_.getLoginUser());
        message.type = message.media.type = kVoiceMessage;
        message.media.url = url;
        call("download " + url, [&] { kit_.downloadMediaInMessage(message); });
    }
    // Only a play that returns kOk is queued for an onPlayStart; a play that fails reports
    // nothing.
    void play(const std::string& path) {
        VoiceMessage message = kit_.createMessage(kit_.getLoginUser());
        message.type = message.media.type = kVoiceMessage;
        message.media.path = path;
        const std::uint64_t at = ++seq_;
        call("play " + path, [&] {
            if (kit_.playMessage(message) == kOk) plays_.push_back(at);
        });
    }
    void stopPlay() {
        call("stop play", [&] { kit_.stopPlay(); });
    }
    // After a frame: the user is the one the answers so far left.
    void frameDone() { expect(kit_.getLoginUser().name == user_, "the user changed outside an answer"); }
    // Once nothing is left to come.
    void settled() {
        // Once every call has been answered, no talk or play may still be running.
        expect(answers_.empty() && sends_.empty() && downloads_.empty() && plays_.empty(), "a call got no report");
        expect(!talking_, "a talk that started never stopped");
        expect(!playing_, "a play that started never stopped");
        expect(failedStops_ <= stopsAsked_, "more failed stops than stops asked");
    }

    // Takes the oldest queued answer, which must be a login; only a login answered with 0 changes
    // the user.
    void onLogin(int code) override {
        const Answer answer = next(Answer::login, "onLogin");
        expect(code == answer.code, "onLogin(" + std::to_string(code) + ") for " + std::to_string(answer.code));
        if (code == kOk) user_ = answer.name;
        expect(kit_.getLoginUser().name == user_, "the user at onLogin");
    }
    // The talk must have stopped, with its report, before the logout is reported.
    void onLogout(int code) override {
        next(Answer::logout, "onLogout");
        const int expected = !initialised_ ? kNotInitialised : user_.empty() ? kNotLoggedIn : kOk;
        expect(code == expected, "onLogout(" + std::to_string(code) + ") for " + std::to_string(expected));
        expect(!talking_, "a talk outlived a logout");
        user_.clear();
        expect(kit_.getLoginUser().name.empty(), "the user at onLogout");
    }
    // The code is checked in order: not initialised, nobody logged in at the answer, the code kept
    // at call time, a bad target name, a talk already running.
    void onStartTalk(int code) override {
        const Answer answer = next(Answer::start, "onStartTalk");
        int expected = !initialised_ ? kNotInitialised : user_.empty() ? kNotLoggedIn : answer.code;
        if (expected == kOk && !VoiceStore::validName(answer.name)) expected = kBadName;
        if (expected == kOk && talking_) expected = kAlreadyTalking;
        expect(code == expected, "onStartTalk(" + std::to_string(code) + ") for " + std::to_string(expected));
        if (code != kOk) return;
        talking_ = true;
        talker_ = user_;
        target_ = answer.name;
    }
    // A stop with 0 or 8 ends the talk; only one with 0 must be followed at once by the talk's
    // voice message. Any other code is a failed stop, and no talk may be running then.
    void onStopTalk(int code) override {
        expectVoice_ = false;
        if (code == kOk || code == kStoreFailed) {
            expect(talking_, "a talk's stop before its start");
            talking_ = false;
            expectVoice_ = code == kOk;
            return;
        }
        ++failedStops_;
        const int expected = !initialised_ ? kNotInitialised : user_.empty() ? kNotLoggedIn : kNotTalking;
        expect(code == expected, "onStopTalk(" + std::to_string(code) + ") for " + std::to_string(expected));
        expect(!talking_, "a stop failed while a talk was recorded");
    }
    // Right after a talk's good stop this must be its voice message, from the talker to its target
    // within 0 to 20000 ms; its URL and duration are kept for downloads. Otherwise it answers the
    // oldest queued text send.
    void onSendMessage(int code, const VoiceMessage& message) override {
        if (expectVoice_) {
            expectVoice_ = false;
            expect(code == kOk && message.type == kVoiceMessage && message.sender.name == talker_ &&
                       message.receiver.name == target_ && message.media.duration >= 0 &&
                       message.media.duration <= 20000 && message.media.url.rfind(VoiceStore::kUrlPrefix, 0) == 0,
                   "the message of a talk");
            service_.durations[message.media.url] = message.media.duration;
            return;
        }
        expect(!sends_.empty(), "onSendMessage with no send or talk before it");
        if (sends_.empty()) return;
        const auto [at, expected] = sends_.front();
        sends_.pop_front();
        inOrder(at);
        expect(code == expected && message.type == kTextMessage && message.text == "hellohello" &&
                   message.media.url.empty(),
               "onSendMessage(" + std::to_string(code) + ") of a text for " + std::to_string(expected));
    }
    // Answers the oldest queued download; on success the media's URL, its recorded duration and
    // the duration read from the downloaded file must all agree.
    void onDownloadMediaInMessage(int code, const VoiceMessage& message) override {
        expectVoice_ = false;
        expect(!downloads_.empty(), "onDownloadMediaInMessage with no download");
        if (downloads_.empty()) return;
        const auto [at, expected, url] = downloads_.front();
        downloads_.pop_front();
        inOrder(at);
        expect(code == expected, "onDownloadMediaInMessage(" + std::to_string(code) + ") for " + std::to_string(expected));
        if (code != kOk) return;
        expect(message.media.url == url && message.media.duration == service_.durations[url] &&
                   VoiceStore::mediaDuration(message.media.path) == message.media.duration,
               "the media downloaded");
        service_.paths.push_back(message.media.path);
    }
    // Matches the oldest successful play; a play that ends another one reports its stop before the
    // new start, so a start while playing breaks a rule.
    void onPlayStart() override {
        expectVoice_ = false;
        expect(!plays_.empty(), "onPlayStart with no play");
        if (!plays_.empty()) {
            inOrder(plays_.front());
            plays_.pop_front();
        }
        expect(!playing_, "a play started while one played");
        playing_ = true;
    }
    // Every other report clears expectVoice_, so a talk's voice message must be the very next
    // report after its stop.
    void onPlayStop() override {
        expectVoice_ = false;
        expect(playing_, "a play stopped before its start");
        playing_ = false;
    }

private:
    // One queued answer: a login, a logout or a talk, with the number of the call that asked it.
    struct Answer {
        enum Kind { login, logout, start } kind;
        std::uint64_t at;
        std::string name;  // the login's name, the talk's target
        int code;          // the login's, or kNotLoggedIn for a talk asked while nobody was logged in
    };

    // Notes only the first broken rule; the run goes on to the end of the seed's steps.
    void expect(bool holds, const std::string& rule) {
        if (!holds && failure.empty()) failure = rule;
    }
    // Marks the time inside a kit call, so any report arriving there is caught: reports must come
    // only from frames.
    void call(const std::string& step, const std::function<void()>& made) {
        steps.push_back(step);
        inCall_ = true;
        made();
        inCall_ = false;
        expect(kit_.getLoginUser().name == user_, "the user changed in a call");
    }
    // On a report of the wrong kind or with nothing queued, returns a code of -1 so the handler
    // goes on without a real answer; the rule broken is already noted.
    Answer next(Answer::Kind kind, const std::string& report) {
        expectVoice_ = false;
        expect(!inCall_, report + " inside a call");
        if (answers_.empty() || answers_.front().kind != kind) {
            expect(false, report + " out of turn");
            return Answer{kind, 0, "", -1};
        }
        Answer answer = answers_.front();
        answers_.pop_front();
        inOrder(answer.at);
        return answer;
    }
    // Reports come in the order of the calls that caused them.
    void inOrder(std::uint64_t at) {
        expect(!inCall_, "a report inside a call");
        expect(at > lastReported_, "a report before that of an earlier call");
        lastReported_ = at;
    }

    VoiceKit& kit_;
    Service& service_;
    // Set by an initialise with a key; the kit has none at the start of a seed.
    bool initialised_ = false;
    // The user the delivered answers leave logged in; compared with the kit's after every call and
    // frame.
    std::string user_;
    bool talking_ = false;
    // The talk's speaker and target, checked in its voice message.
    std::string talker_, target_;
    bool expectVoice_ = false;
    bool playing_ = false;
    bool inCall_ = false;
    // seq_ numbers the calls; lastReported_ is the number of the latest call reported.
    std::uint64_t seq_ = 0, lastReported_ = 0;
    int stopsAsked_ = 0, failedStops_ = 0;
    // Logins, logouts and talks share one queue, since their answers come in the order asked.
    std::deque<Answer> answers_;
    // Each text send's call number and expected code.
    std::deque<std::pair<std::uint64_t, int>> sends_;
    struct Download {
        std::uint64_t at;
        int code;
        std::string url;
    };
    std::deque<Download> downloads_;
    std::deque<std::uint64_t> plays_;
};

}  // namespace

// Random sessions of what a game may ask, in any order and at any time.
TEST_F(VoiceKitTest, RandomSessionsKeepTheServicesRules) {
    // Shared by all seeds, as the kit's files stay in the home from one seed to the next.
    SessionModel::Service service;
    // The third password is empty; index 3 of the pick below means the default credential instead.
    const std::string passwords[] = {"p", "q", ""};
    // The last two names are not valid, so logins and talks with them must fail with 3.
    const char* names[] = {"ann", "bo", "cy", "", "a b"};
    // Jumps around the 20 s maximum of a talk: just under it, at it, and past it.
    const std::chrono::milliseconds jumps[] = {10ms, 500ms, 19990ms, 20s, 25s};
    // Each seed gives the same session on every run, and a failure names its seed.
    for (unsigned seed = 1; seed <= 2000; ++seed) {
        std::mt19937 random(seed);
        // A number from 0 to n-1.
        auto pick = [&](int n) { return static_cast<int>(random() % n); };
        // A new kit per seed with no initialise, so early calls also meet the not-initialised
        // case.
        kit = std::make_unique<VoiceKit>(
            home / "Library/VoiceKit", [this](std::function<void()> f) { posted.push_back(std::move(f)); },
            [this] { return now; });
        SessionModel model(*kit, service);
        kit->addListener(&model);
        // At most 24 steps, stopping as soon as a rule is broken.
        for (int step = 0; step < 24 && model.failure.empty(); ++step) {
            // 14 choices: logins and talks twice as likely as the rest, and the two values past 11
            // run a frame.
            switch (pick(14)) {
                case 0: model.initialise(pick(8) != 0); break;
                case 1:
                case 2: {
                    const int password = pick(4);
                    // Password choice 3 means the default credential.
                    model.login(names[pick(5)], password == 3 ? nullptr : &passwords[password]);
                    break;
                }
                case 3: model.logout(); break;
                case 4:
                // One talk in eight goes to a random name, the rest to the user logged in now, who
                // may be nobody.
                case 5: model.startTalk(pick(8) == 0 ? VoiceUser{names[pick(5)]} : kit->getLoginUser()); break;
                case 6: model.stopTalk(); break;
                case 7: model.sendText(); break;
                case 8: {
                    auto known = service.durations.begin();
                    const int n = static_cast<int>(service.durations.size());
                    // With known media, three times in four a random URL, otherwise the first one;
                    // with none, a URL the service never gave.
                    if (n && pick(4)) std::advance(known, pick(n));
                    model.download(n && known != service.durations.end() ? known->first
                                                                         : "voice://service/ffffffffffffffff");
                    break;
                }
                case 9:
                    // Three plays in four use a downloaded file, the rest a path where no file is.
                    model.play(!service.paths.empty() && pick(4) ? service.paths[pick(service.paths.size())]
                                                                 : home / "none.voice");
                    break;
                case 10: model.stopPlay(); break;
                case 11: now += jumps[pick(5)]; break;
                default:
                    model.steps.push_back("frame");
                    frame();
                    model.frameDone();
            }
        }
        // Ends the session with a logout and a stop of any play, then frames 1 s apart so timed
        // stops arrive, before checking that every call was answered.
        model.logout();
        model.stopPlay();
        for (int i = 0; i < 100 && !posted.empty(); ++i) {
            frame();
            model.frameDone();
            now += 1s;
        }
        model.settled();
        if (!model.failure.empty()) {
            std::string steps;
            for (const auto& s : model.steps) steps += s + "; ";
            FAIL() << "seed " << seed << ": " << model.failure << "\nafter: " << steps;
        }
    }
}

// A stop in the middle of a media write leaves ID.voice.new behind; the kit takes its own
// leftovers away when it first uses the folder, and nothing else.
TEST_F(VoiceKitTest, LeftoversOfAnInterruptedMediaWriteAreRemoved) {
    namespace fs = std::filesystem;
    // An ID of the kit's own form; only leftovers with such a name are the kit's.
    const std::string id = "0123456789abcdef";
    writeFile(home / "outside", "not the kit's");
    for (const char* folder : {"service", "cache"}) {
        // A cut media write next to a complete media of the same ID in both folders.
        writeFile(library(std::string(folder) + "/" + id + ".voice.new"), "TOLVOVOICE1 1");
        writeFile(library(std::string(folder) + "/" + id + ".voice"), "TOLVOVOICE1 10\n");
        // Leftovers the kit must keep: a name that is no ID, a folder, and a link to a file
        // outside the home.
        writeFile(library(std::string(folder) + "/notes.voice.new"), "a person's");
        fs::create_directories(library(std::string(folder) + "/fedcba9876543210.voice.new"));
        fs::create_symlink(home / "outside", library(std::string(folder) + "/00000000000000aa.voice.new"));
    }
    // A new kit, so its first use of the folders happens during this talk.
    kit = makeKit();
    kit->initialise("key", "pkg");
    loggedIn("ann");
    kit->startTalk(VoiceUser{"bo"}, 0, 0, 20000);
    now += 40ms;
    kit->stopTalk();
    frame();
    EXPECT_EQ(recorder.take(), "start 0, stop 0, send 0");
    for (const char* folder : {"service", "cache"}) {
        const std::string at = library(folder) + "/";
        // The kit's own leftover is gone while its complete media stays.
        EXPECT_FALSE(fs::exists(fs::symlink_status(at + id + ".voice.new"))) << folder;
        EXPECT_TRUE(fs::is_regular_file(at + id + ".voice")) << folder;
        // Files, folders and links that are not the kit's own leftovers stay, whatever their names
        // end in.
        EXPECT_TRUE(fs::is_regular_file(at + "notes.voice.new")) << folder;
        EXPECT_TRUE(fs::is_directory(at + "fedcba9876543210.voice.new")) << folder;
        EXPECT_TRUE(fs::is_symlink(at + "00000000000000aa.voice.new")) << folder;
    }
    // The link among them was not followed: the file it points to is unchanged.
    EXPECT_EQ(testsupport::readFile(home / "outside"), "not the kit's");
}
