// The files under the home: what lies at a store's name never makes the host write
// elsewhere, wait, or read more than the bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "libs/storefile/StoreFile.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using storefile::State;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

const char kOutside[] = "someone else's file\n";

// What a test puts at a name: its kind as a line names it, and how to make it.
struct Damage {
    const char* name;
    const char* kind;
    std::function<void(const std::string& path, const std::string& outside)> make;
};

const Damage kDamages[] = {
    {"a link to a file outside", "a link to ", [](auto& path, auto& outside) { fs::create_symlink(outside, path); }},
    {"a link to nowhere", "a link to ",
     [](auto& path, auto& outside) { fs::create_symlink(outside + ".missing", path); }},
    {"a FIFO", "a FIFO", [](auto& path, auto&) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
    {"a link to /dev/zero", "a link to /dev/zero", [](auto& path, auto&) { fs::create_symlink("/dev/zero", path); }},
};

struct Said {
    std::vector<std::string> lines;
    storefile::Say say() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

class StoreFileTest : public testing::Test {
protected:
    void SetUp() override {
        outside = outsideDir / "precious";
        writeFile(outside, kOutside);
        fs::create_directories(dir / "Library");
    }
    // Nothing outside the home changed, and nothing was made there.
    void expectOutsideUntouched(const std::string& what) {
        EXPECT_EQ(readFile(outside), kOutside) << what;
        EXPECT_FALSE(fs::exists(outside + ".missing")) << what;
    }

    TempDir dir;
    TempDir outsideDir;
    std::string outside;
};

fs::file_type typeAt(const std::string& path) { return fs::symlink_status(path).type(); }

}  // namespace

TEST_F(StoreFileTest, WhatIsNotARegularFileIsDamageThatIsNamedAndNeverFollowed) {
    int n = 0;
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        const std::string store = dir / ("Library/store" + std::to_string(++n));
        damage.make(store, outside);
        const fs::file_type type = typeAt(store);

        storefile::Contents contents = storefile::read(store);
        EXPECT_EQ(contents.state, State::damaged);
        EXPECT_EQ(contents.cause.rfind(damage.kind, 0), 0u) << contents.cause;
        EXPECT_EQ(contents.bytes, "");
        storefile::Opened opened = storefile::open(store, O_WRONLY | O_CREAT | O_TRUNC);
        EXPECT_EQ(opened.state, State::damaged);
        EXPECT_FALSE(opened.fd);
        EXPECT_EQ(typeAt(store), type) << "reading and opening change nothing";

        // Appending sets it aside and starts a regular file in its place.
        Said said;
        EXPECT_EQ(storefile::append(store, "record\n", said.say()).state, State::ok);
        ASSERT_EQ(said.lines.size(), 1u);
        EXPECT_EQ(said.lines[0], store + " is " + contents.cause + "; kept it as " + store + ".damaged");
        EXPECT_EQ(typeAt(store + ".damaged"), type) << "kept as it was";
        EXPECT_EQ(typeAt(store), fs::file_type::regular);
        EXPECT_EQ(readFile(store), "record\n");

        // At a temporary file's name: set aside, and the store is replaced all the same.
        const std::string temporary = store + ".tmp";
        damage.make(temporary, outside);
        said.lines.clear();
        EXPECT_TRUE(storefile::replace(store, "whole\n", temporary, said.say()));
        ASSERT_EQ(said.lines.size(), 1u);
        EXPECT_EQ(said.lines[0].rfind(temporary + " is " + damage.kind, 0), 0u) << said.lines[0];
        EXPECT_EQ(typeAt(temporary + ".damaged"), type);
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        EXPECT_EQ(readFile(store), "whole\n");

        // At the store's own name the rename takes the name; nothing is written through.
        fs::remove(store);
        damage.make(store, outside);
        EXPECT_TRUE(storefile::replace(store, "whole\n", temporary, said.say()));
        EXPECT_EQ(typeAt(store), fs::file_type::regular);

        // Set aside before a write, for a store that keeps what it finds there.
        fs::remove(store);
        damage.make(store, outside);
        said.lines.clear();
        EXPECT_TRUE(storefile::setAsideUnlessRegular(store, said.say()));
        ASSERT_EQ(said.lines.size(), 1u);
        EXPECT_EQ(said.lines[0], store + " is " + contents.cause + "; kept it as " + store + ".damaged-2");
        EXPECT_EQ(typeAt(store + ".damaged-2"), type);
        EXPECT_FALSE(fs::exists(fs::symlink_status(store)));
        expectOutsideUntouched(damage.name);
    }
}

// A directory can't be moved aside and stays in the store's way for the run: it was named
// at every write (a line per event). Named once, at the first.
TEST_F(StoreFileTest, ADirectoryIsNamedOnceAndLeftWhereItIs) {
    const std::string store = dir / "Library/store";
    fs::create_directories(store);
    storefile::Contents contents = storefile::read(store);
    EXPECT_EQ(contents.state, State::damaged);
    EXPECT_EQ(contents.cause, "a directory");
    Said said;
    storefile::Outcome appended = storefile::append(store, "record\n", said.say());
    EXPECT_EQ(appended.state, State::damaged);
    EXPECT_FALSE(appended.repeated);
    ASSERT_EQ(said.lines.size(), 1u);
    EXPECT_EQ(said.lines[0].rfind(store + " is a directory; can not move it aside (", 0), 0u) << said.lines[0];
    for (int write = 0; write < 20; ++write) {
        appended = storefile::append(store, "record\n", said.say());
        EXPECT_EQ(appended.state, State::damaged);
        EXPECT_TRUE(appended.repeated);
        EXPECT_FALSE(storefile::setAsideUnlessRegular(store, said.say()));
        EXPECT_FALSE(storefile::replace(store, "whole\n", store + ".tmp", said.say()));
    }
    EXPECT_EQ(said.lines.size(), 1u);
    EXPECT_TRUE(fs::is_directory(store));
    EXPECT_FALSE(fs::exists(store + ".tmp"));

    // another store's is its own
    fs::create_directories(store + "2");
    EXPECT_FALSE(storefile::setAsideUnlessRegular(store + "2", said.say()));
    ASSERT_EQ(said.lines.size(), 2u);
    EXPECT_EQ(said.lines[1].rfind(store + "2 is a directory; can not move it aside (", 0), 0u) << said.lines[1];
}

// Past the file size limit or on a full disk, the append that crossed it kept the part of
// its record that fitted: a torn record, then the next one on a line of its own. A record
// that can't be written whole is cut off again, so the file holds whole records only: the
// ones that were said to be written. Random records, from a file empty or ending in a cut
// line, checked against that rule after each append. In a child: the limit, the mount.
TEST_F(StoreFileTest, ARecordThatCanNotBeWrittenWholeIsTakenBack) {
    const struct {
        const char* name;
        const char* cause;
        // makes the limit for `folder`; a reason when it can't be made here
        std::function<std::string(const std::string& folder)> limit;
    } limits[] = {
        {"past the file size limit", "File too large",
         [](const std::string&) -> std::string {
             std::signal(SIGXFSZ, SIG_IGN);  // as the host does
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = 1500;
             return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : std::strerror(errno);
         }},
        {"on a full disk", "No space left on device",
         [](const std::string& folder) -> std::string {
             // a disk of one page, in a mount namespace of the child's own that goes with it
             if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4k") != 0)
                 return std::strerror(errno);
             return "";
         }},
    };
    for (const auto& limit : limits) {
        for (const unsigned seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(std::string(limit.name) + ", seed " + std::to_string(seed));
            const std::string folder = dir / ("disk" + std::to_string(seed));
            fs::create_directories(folder);
            const std::string result = testsupport::inChild(
                [&]() -> std::string {
                    if (const std::string why = limit.limit(folder); !why.empty()) return "skip: " + why;
                    std::mt19937 random(seed);
                    const std::string file = folder + "/events";
                    std::string expected = seed % 2 ? "" : "{\"cut\":\"kuaiyo";
                    writeFile(file, expected);
                    int failed = 0;
                    for (int n = 0; n < 60; ++n) {
                        const std::string record =
                            "{\"n\":" + std::to_string(n) + ",\"pad\":\"" +
                            std::string(std::uniform_int_distribution<int>(0, 300)(random), 'x') + "\"}\n";
                        Said said;
                        const storefile::Outcome appended = storefile::append(file, record, said.say());
                        if (appended.state == State::ok) {
                            if (!expected.empty() && expected.back() != '\n') expected += '\n';
                            expected += record;
                        }
                        if (readFile(file) != expected)
                            return "after record " + std::to_string(n) + ":\n" + readFile(file) + "\nexpected:\n" +
                                   expected;
                        if (appended.state != State::ok) {
                            if (appended.state != State::failed || appended.cause != limit.cause || !said.lines.empty())
                                return "record " + std::to_string(n) + ": " + appended.cause;
                            ++failed;
                        }
                    }
                    return failed ? "" : "never past the limit";
                },
                std::chrono::seconds(10));
            if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << "no " << limit.name << " here: " << result;
            EXPECT_EQ(result, "");
        }
    }
}

// Only what is no regular file is set aside before a write; nothing there is no damage.
TEST_F(StoreFileTest, WhatIsSetAsideBeforeAWrite) {
    const std::string store = dir / "Library/store";
    Said said;
    EXPECT_TRUE(storefile::setAsideUnlessRegular(store, said.say()));
    writeFile(store, "kept\n");
    EXPECT_TRUE(storefile::setAsideUnlessRegular(store, said.say()));
    EXPECT_EQ(readFile(store), "kept\n");
    EXPECT_TRUE(said.lines.empty());

    // a directory stays where it is, and the write that would follow is not made
    fs::remove(store);
    fs::create_directories(store);
    EXPECT_FALSE(storefile::setAsideUnlessRegular(store, said.say()));
    ASSERT_EQ(said.lines.size(), 1u);
    EXPECT_EQ(said.lines[0].rfind(store + " is a directory; can not move it aside (", 0), 0u) << said.lines[0];
    EXPECT_TRUE(fs::is_directory(store));
}

// A 64 GB file costs no memory: its size alone makes it damage.
TEST_F(StoreFileTest, AFilePastTheBoundIsDamageAndIsNotRead) {
    const std::string store = dir / "Library/store";
    {
        testsupport::writeFile(store, "");
        int fd = ::open(store.c_str(), O_WRONLY);
        ASSERT_EQ(::ftruncate(fd, 64LL << 30), 0);
        ::close(fd);
    }
    storefile::Contents contents = storefile::read(store);
    EXPECT_EQ(contents.state, State::damaged);
    EXPECT_EQ(contents.cause, "larger than 16 MiB");

    struct {
        size_t size, limit;
        State state;
        const char* cause;
    } cases[] = {
        {10, 10, State::ok, ""},
        {11, 10, State::damaged, "larger than 10 bytes"},
        {0, 0, State::ok, ""},
        {1, 0, State::damaged, "larger than 0 bytes"},
        {(2 << 20) + 1, 2 << 20, State::damaged, "larger than 2 MiB"},
    };
    for (const auto& c : cases) {
        writeFile(store, std::string(c.size, 'x'));
        contents = storefile::read(store, c.limit);
        EXPECT_EQ(contents.state, c.state) << c.size << " " << c.limit;
        EXPECT_EQ(contents.cause, c.cause);
        EXPECT_EQ(contents.bytes.size(), c.state == State::ok ? c.size : 0u);
    }
}

TEST_F(StoreFileTest, ARecordAfterACutLineStartsOnALineOfItsOwn) {
    const std::string file = dir / "Library/events";
    struct {
        const char* before;
        const char* record;
        const char* after;
        size_t said;
    } cases[] = {
        {"", "one\n", "one\n", 0},
        {"one\n", "two\n", "one\ntwo\n", 0},
        {"one\ntw", "three\n", "one\ntw\nthree\n", 1},
        {"{\"cut\":\"kuaiyo", "{\"event\":1}\n", "{\"cut\":\"kuaiyo\n{\"event\":1}\n", 1},
        {"one\n", "no line end", "one\nno line end\n", 0},
    };
    for (const auto& c : cases) {
        writeFile(file, c.before);
        Said said;
        EXPECT_EQ(storefile::append(file, c.record, said.say()).state, State::ok);
        EXPECT_EQ(readFile(file), c.after);
        ASSERT_EQ(said.lines.size(), c.said) << c.before;
        if (c.said) {
            EXPECT_EQ(said.lines[0],
                      file + " ends in a cut line; it stays, and the next record starts on a line of its own");
        }
        // said once: the file ends in a line end now
        EXPECT_EQ(storefile::append(file, "next\n", said.say()).state, State::ok);
        EXPECT_EQ(said.lines.size(), c.said);
    }
}

TEST_F(StoreFileTest, MissingFilesAndFoldersAndFolderLinks) {
    Said said;
    EXPECT_EQ(storefile::read(dir / "Library/none").state, State::missing);
    EXPECT_EQ(storefile::append(dir / "Library/no/folder", "x\n", said.say()).state, State::missing);
    EXPECT_FALSE(storefile::replace(dir / "Library/no/folder", "x\n", dir / "Library/no/folder.tmp", said.say()));
    EXPECT_EQ(errno, ENOENT);
    // a file where the store's folder should be: no store there either
    writeFile(dir / "Library/plain", "a file\n");
    EXPECT_EQ(storefile::read(dir / "Library/plain/store").state, State::missing);
    EXPECT_TRUE(said.lines.empty());

    // A Library on another disk is the user's choice: a link at a folder is followed.
    fs::create_directories(outsideDir / "disk");
    fs::create_symlink(outsideDir / "disk", dir / "Moved");
    EXPECT_TRUE(storefile::replace(dir / "Moved/store", "whole\n", dir / "Moved/store.tmp", said.say()));
    EXPECT_EQ(storefile::append(dir / "Moved/log", "x\n", said.say()).state, State::ok);
    EXPECT_EQ(storefile::read(dir / "Moved/store").bytes, "whole\n");
    EXPECT_EQ(readFile(outsideDir / "disk/log"), "x\n");
    EXPECT_TRUE(said.lines.empty());
}

// What an interrupted write left at the temporary name is removed, without a word.
TEST_F(StoreFileTest, ARegularFileAtTheTemporaryNameIsTheRestOfAnInterruptedWrite) {
    const std::string store = dir / "Library/store";
    writeFile(store + ".tmp", "half a wri");
    Said said;
    EXPECT_TRUE(storefile::replace(store, "whole\n", store + ".tmp", said.say()));
    EXPECT_EQ(readFile(store), "whole\n");
    EXPECT_FALSE(fs::exists(store + ".tmp"));
    EXPECT_TRUE(said.lines.empty());
}

// A file that can't be read is not a missing one. Run as an unprivileged user, as root
// reads everything.
TEST_F(StoreFileTest, AFileThatCanNotBeReadIsUnreadableNotMissing) {
    const std::string store = dir / "Library/store";
    writeFile(store, "secret\n");
    ASSERT_EQ(::chmod(store.c_str(), 0600), 0);
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "Library", fs::perms::all);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(store.c_str(), 0, 0), 0);
    } else {
        ASSERT_EQ(::chmod(store.c_str(), 0), 0);
    }
    const int exitCode = testsupport::exitCodeAsOtherUser([&] {
        storefile::Contents contents = storefile::read(store);
        if (contents.state != State::unreadable || contents.cause != "Permission denied") return 11;
        Said said;
        storefile::Outcome appended = storefile::append(store, "x\n", said.say());
        if (appended.state != State::unreadable || !said.lines.empty()) return 12;
        return 0;
    });
    EXPECT_EQ(exitCode, 0);
    ::chmod(store.c_str(), 0600);
    EXPECT_EQ(readFile(store), "secret\n");
}
