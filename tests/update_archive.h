#pragma once

// Zip archives for the update tests, built in memory with minizip's zip API.
#include <cstdint>
#include <stdexcept>
#include <tuple>
#include <string>
#include <vector>

#include "tests/support/MemoryZip.h"
#include "tests/support/TestSupport.h"

using testsupport::readFile;
using testsupport::writeFile;

struct ArchiveEntry {
    std::string name;
    std::string data;  // ignored for a directory entry (name ending in "/")
};

// The bytes of a deflated archive holding the entries in order.
inline std::string makeArchive(const std::vector<ArchiveEntry>& entries) {
    memoryzip::Entries zipEntries;
    for (const ArchiveEntry& entry : entries) zipEntries.emplace_back(entry.name, entry.data);
    std::string bytes = memoryzip::build(zipEntries);
    if (bytes.empty()) throw std::runtime_error("building the zip archive failed");
    return bytes;
}

// Makes the deflate data of the named entry invalid (a reserved block type in its first byte).
inline void corruptEntryData(std::string& archive, const std::string& name) {
    auto u16 = [&](size_t at) { return uint8_t(archive[at]) | uint8_t(archive[at + 1]) << 8; };
    for (size_t at = archive.find("PK\3\4"); at != std::string::npos; at = archive.find("PK\3\4", at + 4)) {
        const size_t nameLength = u16(at + 26);
        const size_t extraLength = u16(at + 28);
        if (archive.compare(at + 30, nameLength, name) == 0) {
            archive[at + 30 + nameLength + extraLength] = char(0xff);
            return;
        }
    }
    throw std::runtime_error("entry not found: " + name);
}

// Gives the named entry a wrong checksum in both of its headers: its data still reads.
inline void corruptEntryChecksum(std::string& archive, const std::string& name) {
    auto u16 = [&](size_t at) { return uint8_t(archive[at]) | uint8_t(archive[at + 1]) << 8; };
    int changed = 0;
    // local header: name length at 26, checksum at 14; central header: name length at 28, checksum at 16
    for (auto [signature, nameAt, lengthAt, crcAt] : {std::tuple<const char*, size_t, size_t, size_t>{"PK\3\4", 30, 26, 14},
                                                      {"PK\1\2", 46, 28, 16}}) {
        for (size_t at = archive.find(signature); at != std::string::npos; at = archive.find(signature, at + 4)) {
            if (static_cast<size_t>(u16(at + lengthAt)) == name.size() && archive.compare(at + nameAt, name.size(), name) == 0) {
                archive[at + crcAt] = char(archive[at + crcAt] ^ 0x5a);
                ++changed;
                break;
            }
        }
    }
    if (changed != 2) throw std::runtime_error("entry not found: " + name);
}
