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

// The parts of an archive byte by byte, for layouts that no writer makes: every field is
// the caller's, nothing is checked.
namespace rawzip {

constexpr uint32_t kPlaceholder = 0xFFFFFFFF;

inline void put(std::string& to, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to += char(value >> (8 * i) & 0xff);
}

inline uint32_t crcOf(const std::string& data) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// Raw deflate data, as an entry of method 8 holds it.
inline std::string deflated(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A zip64 extra field (tag 0x0001) holding `values`, 8 bytes each.
inline std::string zip64Field(const std::vector<uint64_t>& values) {
    std::string field;
    put(field, 0x0001, 2);
    put(field, 8 * values.size(), 2);
    for (uint64_t value : values) put(field, value, 8);
    return field;
}

// The fields that a local and a central header share.
struct Header {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t compressed = 0;
    uint32_t uncompressed = 0;
    std::string extra;
};

inline std::string localHeader(const Header& header) {
    std::string out;
    put(out, 0x04034b50, 4);
    put(out, 45, 2);  // version needed: zip64
    put(out, header.flags, 2);
    put(out, header.method, 2);
    put(out, 0x5a21, 4);  // time and date
    put(out, header.crc, 4);
    put(out, header.compressed, 4);
    put(out, header.uncompressed, 4);
    put(out, header.name.size(), 2);
    put(out, header.extra.size(), 2);
    return out + header.name + header.extra;
}

inline std::string centralHeader(const Header& header, uint32_t localAt) {
    std::string out;
    put(out, 0x02014b50, 4);
    put(out, 45 | 3 << 8, 2);  // made by: Unix
    put(out, 45, 2);
    put(out, header.flags, 2);
    put(out, header.method, 2);
    put(out, 0x5a21, 4);
    put(out, header.crc, 4);
    put(out, header.compressed, 4);
    put(out, header.uncompressed, 4);
    put(out, header.name.size(), 2);
    put(out, header.extra.size(), 2);
    put(out, 0, 2);               // comment
    put(out, 0, 2);               // disk
    put(out, 0, 2);               // internal attributes
    put(out, 0100644u << 16, 4);  // external attributes: a plain file
    put(out, localAt, 4);
    return out + header.name + header.extra;
}

// What follows a central directory of `size` bytes at `at` that it says holds `count`
// entries: the end record, after a zip64 end record and its locator when `zip64`.
inline std::string endRecords(uint64_t count, uint64_t size, uint64_t at, bool zip64) {
    std::string out;
    if (zip64) {
        put(out, 0x06064b50, 4);
        put(out, 44, 8);  // the size of the rest of the record
        put(out, 45 | 3 << 8, 2);
        put(out, 45, 2);
        put(out, 0, 4);   // disks
        put(out, 0, 4);
        put(out, count, 8);
        put(out, count, 8);
        put(out, size, 8);
        put(out, at, 8);
        put(out, 0x07064b50, 4);
        put(out, 0, 4);
        put(out, at + size, 8);  // where the zip64 end record is
        put(out, 1, 4);
    }
    put(out, 0x06054b50, 4);
    put(out, 0, 4);  // disks
    put(out, zip64 ? 0xFFFF : count, 2);
    put(out, zip64 ? 0xFFFF : count, 2);
    put(out, zip64 ? kPlaceholder : size, 4);
    put(out, zip64 ? kPlaceholder : at, 4);
    put(out, 0, 2);
    return out;
}

}  // namespace rawzip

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
    using namespace rawzip;
    std::string out, central;
    for (const Zip64Entry& entry : entries) {
        const std::string stored = entry.deflated ? deflated(entry.data) : entry.data;
        const bool streamed = layout == Zip64Layout::DataDescriptor;
        const std::string sizes = zip64Field({entry.data.size(), stored.size()});
        Header header{entry.name, uint16_t(streamed ? 0x0008 : 0), uint16_t(entry.deflated ? 8 : 0), crcOf(entry.data),
                      kPlaceholder, kPlaceholder, sizes};
        Header local = header;
        if (layout == Zip64Layout::CentralOnly) {
            local.compressed = uint32_t(stored.size());
            local.uncompressed = uint32_t(entry.data.size());
            local.extra.clear();
        } else if (streamed) {
            local.crc = 0;
            local.extra = zip64Field({0, 0});
        }
        central += centralHeader(header, uint32_t(out.size()));
        out += localHeader(local) + stored;
        if (streamed) {
            put(out, 0x08074b50, 4);
            put(out, header.crc, 4);
            put(out, stored.size(), 8);
            put(out, entry.data.size(), 8);
        }
    }
    return out + central + endRecords(entries.size(), central.size(), out.size(), false);
}
