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

namespace detail {

// Applies `patch` to the byte at `localAt` of the named entry's local header and at
// `centralAt` of its central header.
template <typename Patch>
void patchEntryHeaders(std::string& archive, const std::string& name, size_t localAt, size_t centralAt, Patch patch) {
    auto u16 = [&](size_t at) { return uint8_t(archive[at]) | uint8_t(archive[at + 1]) << 8; };
    int changed = 0;
    // local header: name length at 26, name at 30; central header: name length at 28, name at 46
    for (auto [signature, nameAt, lengthAt, fieldAt] : {std::tuple<const char*, size_t, size_t, size_t>{"PK\3\4", 30, 26, localAt},
                                                        {"PK\1\2", 46, 28, centralAt}}) {
        for (size_t at = archive.find(signature); at != std::string::npos; at = archive.find(signature, at + 4)) {
            if (static_cast<size_t>(u16(at + lengthAt)) == name.size() && archive.compare(at + nameAt, name.size(), name) == 0) {
                patch(archive[at + fieldAt]);
                ++changed;
                break;
            }
        }
    }
    if (changed != 2) throw std::runtime_error("entry not found: " + name);
}

}  // namespace detail

// Gives the named entry a wrong checksum in both of its headers: its data still reads.
inline void corruptEntryChecksum(std::string& archive, const std::string& name) {
    // checksum: at 14 in the local header, at 16 in the central one
    detail::patchEntryHeaders(archive, name, 14, 16, [](char& byte) { byte = char(byte ^ 0x5a); });
}

// Makes both headers of the named entry promise 65536 bytes more than its data holds:
// the data ends before the entry does, and minizip then checks no checksum.
inline void lengthenEntry(std::string& archive, const std::string& name) {
    // third byte of the uncompressed size: at 24 in the local header, at 26 in the central one
    detail::patchEntryHeaders(archive, name, 24, 26, [](char& byte) { byte = char(uint8_t(byte) + 1); });
}
