#pragma once

// Zip archives for the update tests, built in memory with minizip's zip API or byte by
// byte where minizip does not write the layout.
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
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

// Where a zip64 archive keeps the real sizes of its entries.
enum class Zip64Layout {
    BothHeaders,      // 0xFFFFFFFF and a zip64 extra field in the local and the central header
    CentralOnly,      // 0xFFFFFFFF and the extra in the central header, the real sizes in the
                      // local one (Go's archive/zip)
    DataDescriptor,   // streamed: a zip64 local header without sizes, a zip64 data descriptor after the data
};

struct Zip64Entry {
    std::string name;
    std::string data;
    bool deflated;
};

// A zip64 archive written byte by byte, as writers other than minizip lay it out: every
// entry has its sizes as 0xFFFFFFFF in the central directory and in its zip64 extra field.
inline std::string makeZip64Archive(Zip64Layout layout, const std::vector<Zip64Entry>& entries) {
    std::string out, central;
    auto put = [](std::string& to, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) to += char(value >> (8 * i) & 0xff);
    };
    auto zip64Extra = [&](uint64_t uncompressed, uint64_t compressed) {
        std::string extra;
        put(extra, 0x0001, 2);
        put(extra, 16, 2);
        put(extra, uncompressed, 8);
        put(extra, compressed, 8);
        return extra;
    };
    for (const Zip64Entry& entry : entries) {
        std::string stored = entry.data;
        if (entry.deflated) {
            z_stream stream{};
            if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                throw std::runtime_error("deflateInit2");
            stored.resize(deflateBound(&stream, uLong(entry.data.size())));
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.data.data()));
            stream.avail_in = uInt(entry.data.size());
            stream.next_out = reinterpret_cast<Bytef*>(stored.data());
            stream.avail_out = uInt(stored.size());
            if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
            stored.resize(stream.total_out);
            deflateEnd(&stream);
        }
        const auto* bytes = reinterpret_cast<const Bytef*>(entry.data.data());
        const uint32_t crc = uint32_t(crc32(0, bytes, uInt(entry.data.size())));
        const uint16_t method = entry.deflated ? 8 : 0;
        const uint64_t offset = out.size();

        const bool streamed = layout == Zip64Layout::DataDescriptor;
        const std::string localExtra = layout == Zip64Layout::BothHeaders ? zip64Extra(entry.data.size(), stored.size())
                                       : streamed ? zip64Extra(0, 0)
                                                  : std::string();
        put(out, 0x04034b50, 4);
        put(out, 45, 2);                  // version needed: zip64
        put(out, streamed ? 0x0008 : 0, 2);
        put(out, method, 2);
        put(out, 0x5a21, 4);              // time and date
        put(out, streamed ? 0 : crc, 4);
        const bool realLocalSizes = layout == Zip64Layout::CentralOnly;
        put(out, realLocalSizes ? stored.size() : 0xFFFFFFFF, 4);
        put(out, realLocalSizes ? entry.data.size() : 0xFFFFFFFF, 4);
        put(out, entry.name.size(), 2);
        put(out, localExtra.size(), 2);
        out += entry.name + localExtra + stored;
        if (streamed) {
            put(out, 0x08074b50, 4);
            put(out, crc, 4);
            put(out, stored.size(), 8);
            put(out, entry.data.size(), 8);
        }

        const std::string centralExtra = zip64Extra(entry.data.size(), stored.size());
        put(central, 0x02014b50, 4);
        put(central, 45 | 3 << 8, 2);     // made by: Unix
        put(central, 45, 2);
        put(central, streamed ? 0x0008 : 0, 2);
        put(central, method, 2);
        put(central, 0x5a21, 4);
        put(central, crc, 4);
        put(central, 0xFFFFFFFF, 4);
        put(central, 0xFFFFFFFF, 4);
        put(central, entry.name.size(), 2);
        put(central, centralExtra.size(), 2);
        put(central, 0, 2);               // comment
        put(central, 0, 2);               // disk
        put(central, 0, 2);               // internal attributes
        put(central, 0100644u << 16, 4);  // external attributes: a plain file
        put(central, offset, 4);
        central += entry.name + centralExtra;
    }
    const uint64_t centralAt = out.size();
    out += central;
    put(out, 0x06054b50, 4);
    put(out, 0, 4);                       // disks
    put(out, entries.size(), 2);
    put(out, entries.size(), 2);
    put(out, central.size(), 4);
    put(out, centralAt, 4);
    put(out, 0, 2);
    return out;
}
