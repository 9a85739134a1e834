/*
 * Drives the account kit through its public calls and console commands in a fresh temporary home,
 * checking what it prints, which delegate callbacks it queues and what it leaves in its SQLite
 * store. A recording delegate keeps each callback with its argument. A test poster collects posted
 * work in a list that runFrame drains, so each test can first check that nothing was delivered
 * inside the call that caused it, and then deliver it. Store tests build a bad file, link, FIFO or
 * folder before or during a run, then compare the printed lines, the kept .damaged copy and any
 * file outside the home. Cases that could hang, or that lower process limits, run through
 * testsupport::inChild, given ten seconds.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kits/account/AccountKit.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using kits::account::AccountKit;
using kits::account::AccountKitDelegate;

namespace {

// One delivered callback: which of the three delegate methods ran and the string it got. Tests
// compare the order and arguments of these after runFrame.
struct Call {
    std::string method;
    std::string argument;
};

// Records every callback it receives into `calls`, but respondsTo answers true only for the
// selectors it was built with. The default set holds all three, and one test builds a delegate
// answering only logOutCallBack: to check that the kit asks before it calls.
class RecordingDelegate : public AccountKitDelegate {
public:
    explicit RecordingDelegate(std::set<std::string> selectors = {"loginCallBack:", "quickLogCallBack:",
                                                                  "logOutCallBack:"})
        : selectors_(std::move(selectors)) {}

    bool respondsTo(const std::string& selector) const override { return selectors_.count(selector) > 0; }
    void loginCallBack(const std::string& token) override { calls.push_back({"login", token}); }
    void quickLogCallBack(const std::string& token) override { calls.push_back({"quickLog", token}); }
    void logOutCallBack(const std::string& info) override { calls.push_back({"logOut", info}); }

    // Kept in delivery order. logInAs clears it, so a test sees only the callbacks caused by its
    // own steps.
    std::vector<Call> calls;

private:
    std::set<std::string> selectors_;
};

// A token passes only when it is exactly 32 characters and each is a hex digit of either case. The
// cast to unsigned char keeps std::isxdigit defined for bytes above 127.
bool isToken(const std::string& token) {
    if (token.size() != 32) return false;
    for (char c : token)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Reads the whole file in binary mode, so no bytes are translated. A file that can't be opened
// yields an empty string, since nothing is copied from the stream.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A fresh home per test, a poster standing in for the engine's scheduler, and a
// delegate answering every selector.
class AccountKitTest : public ::testing::Test {
protected:
    // mkdtemp rewrites the XXXXXX in place, so `pattern` then names the new folder. The poster
    // only queues, so every posted callback waits until runFrame.
    void SetUp() override {
        char pattern[] = "/tmp/tolvo-account-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        AccountKit::setMainThreadPoster([this](std::function<void()> f) { posted_.push_back(std::move(f)); });
    }

    // The kit is destroyed first, before the static poster is cleared and the home removed, so it
    // is gone before both.
    void TearDown() override {
        kit_.reset();
        AccountKit::setMainThreadPoster(nullptr);
        fs::remove_all(home_);
    }

    // The kit, started at first use (as the host does) with the recording delegate.
    AccountKit& kit() {
        // The kit is created lazily, so a test can lay damage in the home before the kit first
        // opens its store. It is given the store's folder, home/Library/AccountKit.
        if (!kit_) {
            kit_ = std::make_unique<AccountKit>(storePath().parent_path().string());
            kit_->setDelegate(&delegate_);
        }
        return *kit_;
    }

    // Restarts the kit on the same home, as a new run of the host would.
    AccountKit& restart() {
        // The old kit is destroyed before the new one is built, so two kits never hold the same
        // home at once.
        kit_.reset();
        return kit();
    }

    // The queue is swapped out before it runs. Work posted by a callback therefore waits for the
    // next frame instead of growing the list being iterated.
    void runFrame() {
        std::vector<std::function<void()>> frame;
        frame.swap(posted_);
        for (auto& f : frame) f();
    }

    // Runs `action` and returns what it printed.
    static std::string output(const std::function<void()>& action) {
        ::testing::internal::CaptureStdout();
        action();
        return ::testing::internal::GetCapturedStdout();
    }

    // From the login screen to a logged-in `name`, callbacks delivered.
    void logInAs(const std::string& name) {
        // The login command is accepted only while the login screen is shown, hence showUserView
        // first. The callbacks are delivered and then cleared, so the calling test starts with an
        // empty record.
        kit().showUserView();
        ASSERT_TRUE(kit().handleConsoleCommand({"login", name}));
        runFrame();
        delegate_.calls.clear();
    }

    fs::path storePath() const { return home_ / "Library" / "AccountKit" / "accounts.sqlite3"; }

    fs::path home_;
    std::vector<std::function<void()>> posted_;
    RecordingDelegate delegate_;
    std::unique_ptr<AccountKit> kit_;
};

// With no last user, loginWithLastUser opens the login screen and posts nothing. The login prints
// at once, but its callback waits for the frame.
TEST_F(AccountKitTest, FirstLoginGoesThroughTheLoginScreen) {
    EXPECT_EQ(output([&] { kit().loginWithLastUser(); }),
              "account: login screen (type: account login NAME)\n");
    EXPECT_TRUE(posted_.empty()) << "the login screen waits for the player";

    std::string printed = output([&] { EXPECT_TRUE(kit().handleConsoleCommand({"login", "alice"})); });
    EXPECT_EQ(printed, "account: logged in as alice (new account)\n");
    EXPECT_TRUE(delegate_.calls.empty()) << "never inside the call that caused it";

    runFrame();
    ASSERT_EQ(delegate_.calls.size(), 1u);
    EXPECT_EQ(delegate_.calls[0].method, "login");
    EXPECT_TRUE(isToken(delegate_.calls[0].argument)) << delegate_.calls[0].argument;
    EXPECT_TRUE(fs::exists(storePath()));

    // The screen closed with the login.
    EXPECT_FALSE(kit().handleConsoleCommand({"login", "bob"}));
}

// A second kit on the same home finds alice as the last user. Its quick login posts exactly one
// callback with a valid token, and the user centre names her.
TEST_F(AccountKitTest, LastUserQuickLogsInAfterARestart) {
    logInAs("alice");

    restart().loginWithLastUser();
    ASSERT_EQ(posted_.size(), 1u);
    runFrame();
    ASSERT_EQ(delegate_.calls.size(), 1u);
    EXPECT_EQ(delegate_.calls[0].method, "quickLog");
    EXPECT_TRUE(isToken(delegate_.calls[0].argument));
    EXPECT_EQ(output([&] { kit().showUserCenter(); }),
              "account: user centre of alice (type: account logout)\n");

    // A known account logs in again without being created twice.
    kit().logoutCurrentUser();
    kit().showUserView();
    EXPECT_EQ(output([&] { kit().handleConsoleCommand({"login", "alice"}); }),
              "account: logged in as alice\n");
}

// Fifty quick logins in one frame must give fifty valid tokens. The size of the set shows that no
// token repeats.
TEST_F(AccountKitTest, TokensAreAsciiHexAndDistinct) {
    logInAs("alice");
    std::set<std::string> tokens;
    for (int i = 0; i < 50; ++i) kit().loginWithLastUser();
    runFrame();
    ASSERT_EQ(delegate_.calls.size(), 50u);
    for (const Call& call : delegate_.calls) {
        EXPECT_TRUE(isToken(call.argument)) << call.argument;
        tokens.insert(call.argument);
    }
    EXPECT_EQ(tokens.size(), 50u);
}

// A console logout ends the session but keeps the last user, so a restarted kit still quick logs
// in. A second logout fails, prints why and posts nothing.
TEST_F(AccountKitTest, ConsoleLogoutKeepsTheLastUser) {
    logInAs("alice");

    EXPECT_TRUE(kit().handleConsoleCommand({"logout"}));
    EXPECT_TRUE(delegate_.calls.empty());
    runFrame();
    ASSERT_EQ(delegate_.calls.size(), 1u);
    EXPECT_EQ(delegate_.calls[0].method, "logOut");
    EXPECT_EQ(delegate_.calls[0].argument, "alice");

    EXPECT_EQ(output([&] { EXPECT_FALSE(kit().handleConsoleCommand({"logout"})); }),
              "account: nobody is logged in\n");
    EXPECT_TRUE(posted_.empty());

    EXPECT_EQ(output([&] { kit().showUserView(); }), "account: login screen (type: account login NAME)\n");
    // calls[0] is still the logOut from above, so the quick login after the restart is the second
    // entry.
    restart().loginWithLastUser();
    runFrame();
    ASSERT_EQ(delegate_.calls.size(), 2u);
    EXPECT_EQ(delegate_.calls[1].method, "quickLog");
}

// An API logout posts a logOut callback even with nobody logged in, with an empty argument. With
// bob logged in, the argument is his name.
TEST_F(AccountKitTest, ApiLogoutAlwaysAnswers) {
    kit().logoutCurrentUser();
    EXPECT_TRUE(delegate_.calls.empty());
    runFrame();
    ASSERT_EQ(delegate_.calls.size(), 1u);
    EXPECT_EQ(delegate_.calls[0].method, "logOut");
    EXPECT_EQ(delegate_.calls[0].argument, "");

    logInAs("bob");
    kit().showUserCenter();
    kit().logoutCurrentUser();
    runFrame();
    ASSERT_EQ(delegate_.calls.size(), 1u);
    EXPECT_EQ(delegate_.calls[0].argument, "bob");
    EXPECT_FALSE(kit().handleConsoleCommand({"logout"})) << "the user centre closed with the logout";
}

// Every call is made, but only the logout's callback reaches a delegate that answers just
// logOutCallBack:.
TEST_F(AccountKitTest, CallbacksGoOnlyToSelectorsTheDelegateAnswers) {
    RecordingDelegate logoutOnly({"logOutCallBack:"});
    kit().setDelegate(&logoutOnly);
    kit().showUserView();
    kit().handleConsoleCommand({"login", "alice"});
    kit().loginWithLastUser();
    kit().logoutCurrentUser();
    runFrame();
    ASSERT_EQ(logoutOnly.calls.size(), 1u);
    EXPECT_EQ(logoutOnly.calls[0].method, "logOut");

    // The delegate is looked up when the callback runs: one cleared meanwhile gets nothing.
    kit().logoutCurrentUser();
    kit().setDelegate(nullptr);
    runFrame();
    EXPECT_EQ(logoutOnly.calls.size(), 1u);

    // Nor does a kit that is gone deliver.
    kit().setDelegate(&logoutOnly);
    kit().logoutCurrentUser();
    // The kit is destroyed with a logout callback still queued, so running the frame afterwards
    // must deliver nothing.
    kit_.reset();
    runFrame();
    EXPECT_EQ(logoutOnly.calls.size(), 1u);
}

// With the poster cleared before the kit is made, the calls still succeed, but nothing is ever
// queued or delivered.
TEST_F(AccountKitTest, WithoutAPosterCallbacksNeverRun) {
    AccountKit::setMainThreadPoster(nullptr);
    kit().logoutCurrentUser();
    kit().loginWithLastUser();
    EXPECT_TRUE(kit().handleConsoleCommand({"login", "alice"}));
    EXPECT_TRUE(delegate_.calls.empty());
}

TEST_F(AccountKitTest, BadConsoleCommandsSayWhyAndChangeNothing) {
    const std::string nameRule =
        "account: a name is 1 to 64 printable ASCII characters without spaces (type: account login NAME)\n";
    // Each case holds the words after 'account' and the one line that must be printed. Every case
    // must also return false.
    const struct {
        std::vector<std::string> words;
        std::string printed;
    } cases[] = {
        {{}, "account: commands: account login NAME, account logout\n"},
        {{"dance"}, "account: unknown command 'account dance' (commands: account login NAME, account logout)\n"},
        {{"da\x1bnce"}, "account: unknown command 'account da\\x1bnce' (commands: account login NAME, account logout)\n"},
        {{"login"}, nameRule},
        {{"login", "a", "b"}, nameRule},
        {{"login", ""}, nameRule},
        {{"login", std::string(65, 'x')}, nameRule},
        {{"login", "tab\there"}, nameRule},
        {{"login", "caf\xc3\xa9"}, nameRule},
        {{"login", "del\x7f"}, nameRule},
        {{"logout"}, "account: nobody is logged in\n"},
        {{"logout", "now"}, "account: logout takes no arguments (type: account logout)\n"},
    };
    // The login screen is opened first, so the name rule is the reason given rather than a closed
    // screen. An empty name, 65 characters, a tab, non-ASCII UTF-8 and DEL each break the 1 to 64
    // printable rule. The escape byte in an unknown command is echoed as \x1b.
    kit().showUserView();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(output([&] { EXPECT_FALSE(kit().handleConsoleCommand(c.words)); }), c.printed);
    }
    EXPECT_TRUE(posted_.empty());

    // The login screen is still up and the longest name is fine.
    const std::string longest(64, 'x');
    // Exactly 64 characters is accepted. That login closes the screen, so the next login is
    // refused for that reason.
    EXPECT_TRUE(kit().handleConsoleCommand({"login", longest}));
    EXPECT_EQ(output([&] { EXPECT_FALSE(kit().handleConsoleCommand({"login", "bob"})); }),
              "account: the login screen is not shown (it shows when the game asks for a login)\n");
}

// Three kinds of damage: bytes that are not SQLite, a database whose accounts table has other
// columns, and a real store whose second page is overwritten. Each must print one line, keep a
// .damaged copy equal to the bytes before, and give a fresh store that works.
TEST(AccountKitStoreTest, DamagedStoreIsMovedAsideAndReplaced) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> damage;
    } cases[] = {
        {"not a database",
         [](const fs::path& path) { std::ofstream(path, std::ios::binary) << "these are not the accounts\n"; }},
        {"someone else's tables",
         [](const fs::path& path) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE accounts(id INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close(db);
         }},
        {"a damaged page",
         [](const fs::path& path) {
             {
                 AccountKit kit(path.parent_path().string());
                 kit.showUserView();
                 ASSERT_TRUE(kit.handleConsoleCommand({"login", "zed"}));
             }
             // Page 2 holds a table: its header becomes nonsense.
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             // With SQLite's default 4096-byte pages, page 2 starts at offset 4096. The 300 0xff
             // bytes start one byte in, leaving the page's type byte as it was.
             file.seekp(4096 + 1);
             file << std::string(300, '\xff');
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This is a plain TEST, so each case makes and removes its own home instead of using the
        // fixture's.
        char pattern[] = "/tmp/tolvo-account-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const fs::path home = pattern;
        const fs::path store = home / "Library" / "AccountKit" / "accounts.sqlite3";
        fs::create_directories(store.parent_path());
        std::vector<std::function<void()>> posted;
        // The poster captures `posted` by reference. It is cleared at the end of each case, before
        // `posted` goes out of scope.
        AccountKit::setMainThreadPoster([&](std::function<void()> f) { posted.push_back(std::move(f)); });
        c.damage(store);
        const std::string before = readFile(store);

        ::testing::internal::CaptureStdout();
        // Output is captured around construction alone, because the kit reports damage when it
        // opens the store.
        auto kit = std::make_unique<AccountKit>(store.parent_path().string());
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_EQ(printed.rfind("account: store " + store.string() + " is damaged (", 0), 0u) << printed;
        EXPECT_NE(printed.find("moved it to " + store.string() + ".damaged and started a fresh one"),
                  std::string::npos)
            << printed;
        EXPECT_EQ(readFile(store.string() + ".damaged"), before) << "the old file is kept as it was";

        // The fresh store works and keeps what it is given.
        kit->showUserView();
        EXPECT_TRUE(kit->handleConsoleCommand({"login", "alice"}));
        // Replacing the kit on the same store acts as a restart. The quick login then proves that
        // alice's login was written to the fresh store.
        kit = std::make_unique<AccountKit>(store.parent_path().string());
        ::testing::internal::CaptureStdout();
        kit->loginWithLastUser();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "account: quick login as alice\n");

        kit.reset();
        AccountKit::setMainThreadPoster(nullptr);
        fs::remove_all(home);
    }
}

// Three damaged stores in a row must be kept as .damaged, .damaged-2 and .damaged-3, each with its
// own contents. The first copy must still hold its original bytes at the end.
TEST_F(AccountKitTest, EachDamagedStoreIsKeptUnderANameOfItsOwn) {
    fs::create_directories(storePath().parent_path());
    for (const char* copy : {".damaged", ".damaged-2", ".damaged-3"}) {
        const std::string contents = std::string("not the accounts ") + copy;
        std::ofstream(storePath(), std::ios::binary) << contents;
        std::string printed = output([&] { restart(); });
        EXPECT_NE(printed.find("moved it to " + storePath().string() + copy + " and started a fresh one"),
                  std::string::npos)
            << printed;
        EXPECT_EQ(readFile(storePath().string() + copy), contents);
    }
    EXPECT_EQ(readFile(storePath().string() + ".damaged"), "not the accounts .damaged");
}

// SQLite followed a link at the store's name: the accounts of the file it named, outside the
// home, gained the new account. The link is set aside and a store of the kit's own made.
TEST_F(AccountKitTest, ALinkInTheStoresPlaceIsSetAsideAndNeverWrittenThrough) {
    const fs::path outside = home_ / "elsewhere";
    {
        AccountKit other(outside.string());
        other.showUserView();
        ASSERT_TRUE(other.handleConsoleCommand({"login", "zed"}));
    }
    const fs::path outsideStore = outside / "accounts.sqlite3";
    const std::string before = readFile(outsideStore);
    // The link is placed first at the store's own name, then at its journal's name. Each round
    // starts from an empty store folder.
    for (const char* suffix : {"", "-journal"}) {
        SCOPED_TRACE(std::string("a link at accounts.sqlite3") + suffix);
        kit_.reset();
        fs::remove_all(storePath().parent_path());
        fs::create_directories(storePath().parent_path());
        const fs::path link = storePath().string() + suffix;
        fs::create_symlink(outsideStore, link);

        const std::string printed = output([&] { kit(); });
        // Only a link at the store's own name has its printed line checked. For both suffixes, the
        // kept link and the unchanged outside store are checked.
        if (*suffix == '\0') {
            EXPECT_EQ(printed, "account: " + link.string() + " is a link to " + outsideStore.string() +
                                   "; kept it as " + link.string() + ".damaged\n");
            EXPECT_TRUE(fs::is_symlink(link.string() + ".damaged"));
        }
        logInAs("alice");
        restart();
        EXPECT_EQ(output([&] { kit().loginWithLastUser(); }), "account: quick login as alice\n");
        // symlink_status does not follow links, so this checks that the store itself is now a
        // regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(storePath())));
        EXPECT_EQ(readFile(outsideStore), before) << "written through the link";
    }
}

// SQLite opens the journal to see whether it is hot, at start and before each transaction:
// on a FIFO there it waited for good, and with a link there every start fell back to memory.
// What lies there is set aside in one line before SQLite opens it, and the run's logins are
// kept. Run in a child, which a wait would hang.
TEST_F(AccountKitTest, WhatLiesInTheJournalsPlaceIsSetAsideBeforeSqliteOpensIt) {
    const fs::path outside = home_ / "elsewhere";
    fs::create_directories(outside);
    std::ofstream(outside / "journal") << "someone else's file\n";
    const std::string journal = storePath().string() + "-journal";
    const struct {
        const char* name;
        std::string kind;
        std::function<void()> make;
        fs::file_type type;
    } damages[] = {
        {"a FIFO", "a FIFO", [&] { ::mkfifo(journal.c_str(), 0644); }, fs::file_type::fifo},
        {"a link to a file outside", "a link to " + (outside / "journal").string(),
         [&] { fs::create_symlink(outside / "journal", journal); }, fs::file_type::symlink},
        {"a link to nowhere", "a link to " + (outside / "none").string(),
         [&] { fs::create_symlink(outside / "none", journal); }, fs::file_type::symlink},
    };
    for (const auto& damage : damages) {
        // When whileRunning is true, the damage appears after the login screen opens. The kit must
        // find it before the login writes, so the set-aside line comes after the screen line.
        for (const bool whileRunning : {false, true}) {
            SCOPED_TRACE(std::string(damage.name) + (whileRunning ? " made while the kit runs" : " at start"));
            kit_.reset();
            fs::remove_all(storePath().parent_path());
            logInAs("zed");  // a store with accounts in it: SQLite looks for a hot journal
            kit_.reset();
            const std::string setAside = "account: " + journal + " is " + damage.kind + "; kept it as " + journal +
                                         ".damaged\n";
            const std::string result = testsupport::inChild(
                [&]() -> std::string {
                    std::string printed = output([&] {
                        if (!whileRunning) damage.make();
                        kit().showUserView();
                        if (whileRunning) damage.make();
                        kit().handleConsoleCommand({"login", "alice"});
                    });
                    const std::string loginScreen = "account: login screen (type: account login NAME)\n";
                    const std::string expected = (whileRunning ? loginScreen + setAside : setAside + loginScreen) +
                                                 "account: logged in as alice (new account)\n";
                    if (printed != expected) return "printed:\n" + printed + "expected:\n" + expected;
                    printed = output([&] { restart().loginWithLastUser(); });
                    if (printed != "account: quick login as alice\n") return "after a restart:\n" + printed;
                    return "";
                },
                std::chrono::seconds(10));
            EXPECT_EQ(result, "");
            // symlink_status shows that the .damaged name holds the FIFO or the link itself, not a
            // copy of its target.
            EXPECT_EQ(fs::symlink_status(journal + ".damaged").type(), damage.type);
            EXPECT_EQ(readFile(outside / "journal"), "someone else's file\n");
            // A link to nowhere must not be followed and created through by any open.
            EXPECT_FALSE(fs::exists(outside / "none"));
        }
    }
}

// What is put at a companion's name between that check and SQLite's own open fails the open
// at once: it never waits on a FIFO nor follows a link, and a regular file opens as usual.
TEST_F(AccountKitTest, SqlitesOwnOpenOfACompanionNeitherWaitsNorFollowsALink) {
    logInAs("zed");  // the store is open
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    // xGetSystemCall exists from VFS version 3. It returns the open that the default VFS currently
    // uses, so these cases go through SQLite's own open path.
    ASSERT_TRUE(base && base->iVersion >= 3 && base->xGetSystemCall);
    const auto systemOpen = reinterpret_cast<int (*)(const char*, int, int)>(base->xGetSystemCall(base, "open"));
    ASSERT_NE(systemOpen, nullptr);
    const fs::path outside = home_ / "elsewhere";
    fs::create_directories(outside);
    std::ofstream(outside / "file") << "someone else's file\n";
    const std::string fifo = (home_ / "fifo.sqlite3-journal").string();
    const std::string link = (home_ / "link.sqlite3-wal").string();
    const std::string nowhere = (home_ / "nowhere.sqlite3-journal").string();
    const std::string regular = (home_ / "regular.sqlite3-journal").string();
    ::mkfifo(fifo.c_str(), 0644);
    fs::create_symlink(outside / "file", link);
    fs::create_symlink(outside / "none", nowhere);
    const struct {
        std::string path;
        int flags;
        bool opens;
    } cases[] = {
        {fifo, O_RDONLY, false},  {fifo, O_RDWR | O_CREAT, false},    {link, O_RDWR | O_CREAT, false},
        {link, O_RDONLY, false},  {nowhere, O_RDWR | O_CREAT, false}, {regular, O_RDWR | O_CREAT, true},
    };
    const std::string result = testsupport::inChild(
        [&]() -> std::string {
            std::string wrong;
            for (const auto& c : cases) {
                const int fd = systemOpen(c.path.c_str(), c.flags | O_CLOEXEC, 0644);
                if ((fd >= 0) != c.opens) wrong += c.path + " with flags " + std::to_string(c.flags) + "\n";
                // An opened file still marked O_NONBLOCK is reported. Opening may not wait, but
                // the descriptor it returns is expected to behave as a blocking one.
                if (fd >= 0 && (::fcntl(fd, F_GETFL) & O_NONBLOCK)) wrong += c.path + " left without waits\n";
                if (fd >= 0) ::close(fd);
            }
            return wrong;
        },
        std::chrono::seconds(10));
    EXPECT_EQ(result, "");
    EXPECT_EQ(readFile(outside / "file"), "someone else's file\n");
    EXPECT_FALSE(fs::exists(outside / "none"));
}

// A login the store could not keep was told as a login of a known account ("logged in as
// NAME"), even for a name never seen: the line says that it was not saved, and whether the
// account is new. Past a file size limit the journal can't be written; with a folder in the
// journal's place the store can't even be read.
TEST_F(AccountKitTest, ALoginThatCouldNotBeSavedSaysSo) {
    const std::string journal = storePath().string() + "-journal";
    const struct {
        const char* name;
        std::string login;
        bool folderAtJournal;
        std::string said;
    } cases[] = {
        {"a new account", "alice", false, "account: logged in as alice (new account, login not saved)\n"},
        {"a known account", "zed", false, "account: logged in as zed (known account, login not saved)\n"},
        {"a store that can't be read", "alice", true,
         "account: logged in as alice (login not saved; the store can not tell whether the account is new)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit_.reset();
        fs::remove_all(storePath().parent_path());
        // Two accounts are made and logged out in turn, so zed is known and bob is the last user
        // before each case.
        for (const char* name : {"zed", "bob"}) {  // bob is the last user
            logInAs(name);
            kit().logoutCurrentUser();
        }
        const std::string result = testsupport::inChild(
            [&]() -> std::string {
                kit().showUserView();
                // A folder in the journal's place can't be set aside, so the store can't be read
                // at all.
                if (c.folderAtJournal) fs::create_directories(journal);
                // SIGXFSZ is ignored, so a write past RLIMIT_FSIZE fails with EFBIG instead of
                // killing the child. The 512-byte limit makes the journal write fail.
                std::signal(SIGXFSZ, SIG_IGN);  // as the host does
                rlimit limit{};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = 512;
                ::setrlimit(RLIMIT_FSIZE, &limit);
                const std::string printed = output([&] { kit().handleConsoleCommand({"login", c.login}); });
                const std::string cannot = "account: cannot save the login of " + c.login + " (";
                // The first line names the directory in the journal's place, or else the login
                // that could not be saved. Either way, the output must end with the case's summary
                // line.
                if (printed.rfind(c.folderAtJournal ? "account: " + journal + " is a directory; can not move it aside ("
                                                    : cannot,
                                  0) != 0 ||
                    !printed.ends_with(")\n" + c.said))
                    return "printed:\n" + printed;
                return "";
            },
            std::chrono::seconds(10));
        EXPECT_EQ(result, "");
        // The folder is removed, so the restarted kit can read the store. A quick login as bob
        // shows that the failed login never replaced the last user.
        fs::remove_all(journal);
        EXPECT_EQ(output([&] { restart().loginWithLastUser(); }), "account: quick login as bob\n")
            << "the login was not kept";
    }
}

// A store written by a later version of the kit is theirs to read: never replaced.
TEST_F(AccountKitTest, ANewerStoreIsLeftAsItIsAndAccountsAreKeptInMemory) {
    fs::create_directories(storePath().parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().c_str(), &db), SQLITE_OK);
    // The store is hand-built with user_version 2 and an extra avatar column, standing for a later
    // schema the kit must not touch.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE accounts(name TEXT PRIMARY KEY NOT NULL, created INTEGER NOT NULL, "
                           "avatar BLOB);"
                           "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
                           "INSERT INTO settings VALUES('last_user', 'zed');"
                           "PRAGMA user_version = 2;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string before = readFile(storePath());

    std::string printed = output([&] { kit(); });
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(printed.rfind("account: store " + storePath().string() + " is of a newer version (2)", 0), 0u)
        << printed;
    EXPECT_NE(printed.find("kept in memory"), std::string::npos) << printed;

    logInAs("alice");
    restart();
    // After a login and a restart, the file is byte for byte unchanged and no .damaged copy
    // exists, so the accounts lived only in memory.
    EXPECT_EQ(readFile(storePath()), before);
    EXPECT_FALSE(fs::exists(storePath().string() + ".damaged"));
}

TEST_F(AccountKitTest, StoreThatCannotBeOpenedLeavesTheKitWorkingInMemory) {
    // A file where the store's folder should be: nothing can be created there.
    fs::create_directories(home_ / "Library");
    // A regular file at the folder's name makes creating the store's folder fail.
    std::ofstream(home_ / "Library" / "AccountKit") << "in the way";

    std::string printed = output([&] { kit(); });
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(printed.rfind("account: cannot create " + (home_ / "Library" / "AccountKit").string(), 0), 0u)
        << printed;
    EXPECT_NE(printed.find("kept in memory"), std::string::npos) << printed;

    // Logins, logout and quick login still work without a store, using the user kept in memory
    // within this run.
    logInAs("alice");
    kit().logoutCurrentUser();
    kit().loginWithLastUser();
    runFrame();
    ASSERT_EQ(delegate_.calls.size(), 2u);
    EXPECT_EQ(delegate_.calls[1].method, "quickLog");
}

}  // namespace
