// Unpacking of archives laid out byte by byte, as a hostile or careless writer may lay them
// out: an unpacking succeeds only with every entry of the central directory, each with the
// archive's own bytes.
#include <random>

#include "update_archive.h"
#include "update_fixture.h"

namespace {

using namespace rawzip;

bool contains(const std::string& text, const std::string& wanted) { return text.find(wanted) != std::string::npos; }

class UpdatePackageTest : public UpdateFixture {
protected:
    // Unpacks `archive` as the package of a storage path of its own; the path is `*store`.
    bool unpack(const std::string& archive, std::string* store) {
        *store = root + "/unpacked" + std::to_string(unpacked++) + "/";
        std::filesystem::create_directory(*store);
        writeFile(*store + "cocos2dx-update-temp-package.zip", archive);
        AssetsManager manager(nullptr, nullptr, store->c_str());
        const bool done = manager.uncompress();
        log = manager.getAssetsManagerLog();
        return done;
    }

    std::string log;
    int unpacked = 0;
};

// One entry as it lies in an archive: its data as stored, and its headers.
struct Laid {
    Header local, central;
    std::string stored;
};

// An entry whose central header gives its sizes only in the zip64 field, as `zip -fz` writes
// them; the local header holds the real ones.
Laid zip64Entry(const std::string& name, const std::string& data, bool deflate) {
    const std::string stored = deflate ? deflated(data) : data;
    const Header real{name, 0, uint16_t(deflate ? 8 : 0), crcOf(data), uint32_t(stored.size()), uint32_t(data.size()), ""};
    Header central = real;
    central.compressed = central.uncompressed = kPlaceholder;
    central.extra = zip64Field({data.size(), stored.size()});
    return {real, central, stored};
}

Laid plainEntry(const std::string& name, const std::string& data) {
    const Header header{name, 0, 0, crcOf(data), uint32_t(data.size()), uint32_t(data.size()), ""};
    return {header, header, data};
}

// The archive of `entries` in order, whose end records say it holds `count` entries.
std::string layOut(const std::vector<Laid>& entries, uint64_t count, bool zip64End) {
    std::string out, central;
    for (const Laid& entry : entries) {
        central += centralHeader(entry.central, uint32_t(out.size()));
        out += localHeader(entry.local) + entry.stored;
    }
    return out + central + endRecords(count, central.size(), out.size(), zip64End);
}

// A stored entry "b.bin" whose data is the central header of the zip64 entry "a.txt" before
// it: minizip reads the sizes of that header mended, the data must be the file's own.
TEST_F(UpdatePackageTest, DataOverAMendedHeaderIsTheArchivesOwn) {
    const std::string text(3000, 't');
    const Laid a = zip64Entry("a.txt", text, true);
    const std::string localA = localHeader(a.local) + a.stored;
    const std::string centralA = centralHeader(a.central, 0);
    std::string mended = centralA;
    for (int i = 0; i < 4; ++i) {
        mended[20 + i] = char(a.stored.size() >> (8 * i));
        mended[24 + i] = char(text.size() >> (8 * i));
    }
    ASSERT_NE(mended, centralA);

    for (const bool checksumOfTheFile : {true, false}) {
        SCOPED_TRACE(checksumOfTheFile ? "checksum of the file's bytes" : "checksum of the mended bytes");
        Header b{"b.bin", 0, 0, crcOf(checksumOfTheFile ? centralA : mended), uint32_t(centralA.size()),
                 uint32_t(centralA.size()), ""};
        const std::string localB = localHeader(b);  // its data is what follows: the directory
        const std::string central = centralA + centralHeader(b, uint32_t(localA.size()));
        const std::string archive =
            localA + localB + central + endRecords(2, central.size(), localA.size() + localB.size(), false);

        std::string store;
        const bool done = unpack(archive, &store);
        EXPECT_EQ(readFile(store + "a.txt"), text);
        if (checksumOfTheFile) {
            EXPECT_TRUE(done) << log;
            EXPECT_TRUE(readFile(store + "b.bin") == centralA);
        } else {
            EXPECT_FALSE(done);
            EXPECT_TRUE(contains(log, "can not read zip file b.bin, error code is -105")) << log;
        }
    }
}

// The end record's count must take in every entry of the central directory, in the end
// record and in the zip64 one; nothing is unpacked from an archive where it does not.
TEST_F(UpdatePackageTest, EntryCountMustFillTheCentralDirectory) {
    const std::vector<Laid> entries = {plainEntry("first.txt", "first"), plainEntry("second.txt", "second")};
    for (const bool zip64End : {false, true}) {
        for (const uint64_t count : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(zip64End ? "zip64 end record, " : "end record, ") + std::to_string(count));
            std::string store;
            const bool done = unpack(layOut(entries, count, zip64End), &store);
            if (count == 2) {
                EXPECT_TRUE(done) << log;
                EXPECT_EQ(readFile(store + "first.txt"), "first");
                EXPECT_EQ(readFile(store + "second.txt"), "second");
                continue;
            }
            EXPECT_FALSE(done);
            EXPECT_TRUE(contains(log, "can not read file global info of " + store + "cocos2dx-update-temp-package.zip"))
                << log;
            EXPECT_FALSE(contains(log, "start uncompressing"));
            EXPECT_FALSE(std::filesystem::exists(store + "first.txt"));
        }
    }
}

// The first zip64 field of an entry counts, as for every other reader; one too short for the
// sizes the header leaves to it makes the entry damaged.
TEST_F(UpdatePackageTest, FirstZip64FieldCounts) {
    std::string data;
    for (int i = 0; data.size() < 303; ++i) data += char('a' + i % 26);
    data.resize(303);
    const std::string head = data.substr(0, 50);
    struct Case {
        const char* title;
        std::string extra;
        std::string checksumOf;
        bool succeeds;
        std::string logged;
    };
    const Case cases[] = {
        {"a second field says 50", zip64Field({303, 303}) + zip64Field({50, 50}), data, true, ""},
        {"a second field says 50, the checksum is of 50 bytes", zip64Field({303, 303}) + zip64Field({50, 50}), head,
         false, "can not read zip file a.bin, error code is -105"},
        {"the first field is short", zip64Field({303}) + zip64Field({303, 303}), data, false, "can not read file info"},
        {"another field first", std::string("\x55\x54\x05\x00\x01\x21\x5a\x00\x00", 9) + zip64Field({303, 303}), data,
         true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // the local header leaves its sizes to its own zip64 field, as `zip -fz` writes it
        Header local{"a.bin", 0, 0, crcOf(c.checksumOf), kPlaceholder, kPlaceholder, c.extra};
        std::string store;
        const bool done = unpack(layOut({{local, local, data}}, 1, false), &store);
        EXPECT_EQ(done, c.succeeds) << log;
        if (c.succeeds) {
            EXPECT_EQ(readFile(store + "a.bin"), data);
        } else {
            EXPECT_TRUE(contains(log, c.logged)) << log;
        }
    }
}

// Archives drawn at random from the layouts above, each entry's data known: an unpacking
// succeeds exactly when the archive is whole as the other readers see it and its entries
// fit together, and then every entry of the central directory holds the archive's own bytes.
TEST_F(UpdatePackageTest, RandomLayoutsSucceedOnlyWithTheArchivesOwnBytes) {
    std::mt19937 random(2201);
    auto chance = [&](int percent) { return int(random() % 100) < percent; };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Laid> entries;
        std::vector<std::pair<std::string, std::string>> expected;
        bool damaged = false;
        int mendedAt = -1;  // an entry whose central header is mended
        const int count = 1 + int(random() % 4);
        for (int i = 0; i < count; ++i) {
            std::string data(random() % 2000, '\0');
            for (char& byte : data) byte = "abc \n"[random() % 5];
            const std::string name = (chance(30) ? "dir/e" : "e") + std::to_string(i) + ".bin";
            expected.emplace_back(name, data);
            if (!chance(60)) {
                entries.push_back(plainEntry(name, data));
                continue;
            }
            Laid entry = zip64Entry(name, data, chance(50));
            const std::string real = entry.central.extra;
            const uint64_t size = data.size(), storedSize = entry.stored.size();
            switch (random() % 5) {
                case 0: break;
                case 1: entry.central.extra = std::string("\x55\x54\x05\x00\x01\x21\x5a\x00\x00", 9) + real; break;
                case 2: entry.central.extra = real + zip64Field({size + 7, storedSize + 3}); break;
                case 3:
                    entry.central.extra = zip64Field({size + 7, storedSize + 3}) + real;
                    damaged = true;
                    break;
                case 4:
                    entry.central.extra = zip64Field({size}) + real;
                    damaged = true;
                    break;
            }
            if (chance(30)) {  // the local header leaves its sizes to its own zip64 field too
                entry.local.compressed = entry.local.uncompressed = kPlaceholder;
                entry.local.extra = real;
            }
            if (mendedAt < 0) mendedAt = i;
            entries.push_back(entry);
        }
        if (chance(15)) {  // a file where the package's own folder is: it contradicts itself
            for (const auto& laid : expected) damaged = damaged || laid.first.starts_with("dir/");
            entries.push_back(plainEntry("dir", "file"));
            expected.emplace_back("dir", "file");
        }

        std::string out, central;
        for (const Laid& entry : entries) {
            central += centralHeader(entry.central, uint32_t(out.size()));
            out += localHeader(entry.local) + entry.stored;
        }
        uint64_t listed = entries.size();
        if (mendedAt >= 0 && chance(40)) {
            // a last entry whose data is the central directory up to the end of the mended header
            size_t end = 0;
            for (int i = 0; i <= mendedAt; ++i) end += centralHeader(entries[i].central, 0).size();
            const std::string own = central.substr(0, end);
            std::string seenMended = own;
            const size_t headerAt = end - centralHeader(entries[mendedAt].central, 0).size();
            for (int i = 0; i < 4; ++i) {
                seenMended[headerAt + 20 + i] = char(entries[mendedAt].stored.size() >> (8 * i));
                seenMended[headerAt + 24 + i] = char(expected[mendedAt].second.size() >> (8 * i));
            }
            const bool ownChecksum = chance(50);
            damaged = damaged || !ownChecksum;
            const Header over{"over.bin", 0, 0, crcOf(ownChecksum ? own : seenMended), uint32_t(end), uint32_t(end), ""};
            expected.emplace_back("over.bin", own);
            central += centralHeader(over, uint32_t(out.size()));
            out += localHeader(over);
            ++listed;
        }
        const int64_t countError = chance(20) ? int64_t(random() % 3) - 1 : 0;
        damaged = damaged || countError != 0;
        const std::string archive =
            out + central + endRecords(listed + countError, central.size(), out.size(), chance(30));

        std::string store;
        const bool done = unpack(archive, &store);
        ASSERT_EQ(done, !damaged) << log;
        if (!done) continue;
        for (const auto& [name, data] : expected) ASSERT_TRUE(readFile(store + name) == data) << name;
    }
}

}  // namespace
