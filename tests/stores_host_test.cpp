// The real host with something other than its store in a store's place: a link, a FIFO,
// a link to a device, a 64 GB file. It never writes through the link, never waits on the
// FIFO, never reads the huge file, and ends on "quit".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::HostRun;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

const char kOutside[] = "someone else's file\n";

struct Place {
    const char* name;
    const char* path;  // in the home
};

const Place kPlaces[] = {
    {"the UserDefault store", "Library/Preferences/UserDefault.store"},
    {"the notification store", "Library/LocalNotifications.store"},
    {"the notification store's temporary file", "Library/LocalNotifications.store.tmp"},
    {"the analytics events", "Library/Analytics/events.jsonl"},
    {"the account store", "Library/AccountKit/accounts.sqlite3"},
};

enum class Kind { linkOutside, fifo, deviceLink, huge };

struct Damage {
    Kind kind;
    const char* name;
    fs::file_type type;
};

const Damage kDamages[] = {
    {Kind::linkOutside, "a link to a file outside the home", fs::file_type::symlink},
    {Kind::fifo, "a FIFO", fs::file_type::fifo},
    {Kind::deviceLink, "a link to /dev/zero", fs::file_type::symlink},
    {Kind::huge, "a 64 GB file", fs::file_type::regular},
};

void make(const Damage& damage, const std::string& path, const std::string& outside) {
    fs::create_directories(fs::path(path).parent_path());
    switch (damage.kind) {
        case Kind::linkOutside: fs::create_symlink(outside, path); break;
        case Kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
        case Kind::deviceLink: fs::create_symlink("/dev/zero", path); break;
        case Kind::huge: {
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, 64LL << 30), 0);  // sparse: no disk space taken
            ::close(fd);
            break;
        }
    }
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
    return n;
}

class StoresHostTest : public testing::Test {
protected:
    void SetUp() override {
        outside = outsideDir / "precious";
        writeFile(outside, kOutside);
        // The version records are read from the UserDefault store.
        writeFile(dir / "game/src/main.lua",
                  "local m = cc.AssetsManager:new('http://127.0.0.1:1/p.zip', 'http://127.0.0.1:1/v', '" +
                      dir / "storage" + "')\nprint('version [' .. m:getVersion() .. ']')\n");
    }

    HostRun host(const std::string& home) {
        return testsupport::runProgram({TOLVO_BINARY, "--root", dir / "game", "--home", home}, {"quit"},
                                       std::chrono::milliseconds(0), std::chrono::seconds(20));
    }

    TempDir dir;
    TempDir outsideDir;
    std::string outside;
};

}  // namespace

TEST_F(StoresHostTest, WhatLiesInAStoresPlaceIsSetAsideAndNothingBlocksOrGrows) {
    int n = 0;
    for (const Place& place : kPlaces) {
        for (const Damage& damage : kDamages) {
            SCOPED_TRACE(std::string(damage.name) + " at " + place.name);
            const std::string home = dir / ("home" + std::to_string(++n));
            const std::string path = home + "/" + place.path;
            make(damage, path, outside);

            HostRun run = host(home);
            EXPECT_FALSE(run.timedOut) << run.output;
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_NE(run.output.find("version []"), std::string::npos) << run.output;
            EXPECT_EQ(readFile(outside), kOutside) << "written through a link";

            // Each is named once, in one line, and kept aside as it was; a 64 GB file is
            // not read. Where a store holds a huge file of its own kind, it says what it
            // is: an interrupted temporary file, a cut line, a file that is not a database.
            const std::string kind = damage.kind == Kind::linkOutside ? "a link to " + outside
                                     : damage.kind == Kind::fifo      ? "a FIFO"
                                     : damage.kind == Kind::deviceLink ? "a link to /dev/zero"
                                                                       : "larger than 16 MiB";
            std::string line = path + " is " + kind + "; kept it as " + path + ".damaged";
            bool keptAside = true;
            if (damage.kind == Kind::huge) {
                const std::string store = place.path;
                if (store.ends_with(".tmp")) {
                    line = "";
                    keptAside = false;
                } else if (store.ends_with(".jsonl")) {
                    line = path + " ends in a cut line; it stays, and the next record starts on a line of its own";
                    keptAside = false;
                } else if (store.ends_with(".sqlite3")) {
                    line = path + " is damaged (file is not a database); moved it to " + path + ".damaged";
                }
            }
            if (!line.empty()) {
                EXPECT_EQ(count(run.output, line), 1u) << line << "\n" << run.output;
            }
            EXPECT_EQ(count(run.output, path + " "), line.empty() ? 0u : 1u) << run.output;
            if (keptAside) {
                EXPECT_EQ(fs::symlink_status(path + ".damaged").type(), damage.type);
                if (damage.kind == Kind::huge) {
                    EXPECT_EQ(fs::file_size(path + ".damaged"), 64ULL << 30);
                }
            }
            // In its place: nothing, or a regular file of the host's own.
            const fs::file_type now = fs::symlink_status(path).type();
            EXPECT_TRUE(now == fs::file_type::not_found || now == fs::file_type::regular) << static_cast<int>(now);
            if (now == fs::file_type::regular && !(damage.kind == Kind::huge && !keptAside)) {
                EXPECT_LT(fs::file_size(path), 1u << 20);
            }
            fs::remove_all(home);
        }
    }
}
