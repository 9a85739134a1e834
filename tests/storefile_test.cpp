// The files under the home: what lies at a store's name never makes the host write
// elsewhere, wait, or read more than the bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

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

TEST_F(StoreFileTest, ADirectoryIsNamedAndLeftWhereItIs) {
    const std::string store = dir / "Library/store";
    fs::create_directories(store);
    storefile::Contents contents = storefile::read(store);
    EXPECT_EQ(contents.state, State::damaged);
    EXPECT_EQ(contents.cause, "a directory");
    Said said;
    EXPECT_EQ(storefile::append(store, "record\n", said.say()).state, State::damaged);
    ASSERT_EQ(said.lines.size(), 1u);
    EXPECT_EQ(said.lines[0].rfind(store + " is a directory; can not move it aside (", 0), 0u) << said.lines[0];
    EXPECT_FALSE(storefile::replace(store, "whole\n", store + ".tmp", said.say()));
    EXPECT_TRUE(fs::is_directory(store));
    EXPECT_FALSE(fs::exists(store + ".tmp"));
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
