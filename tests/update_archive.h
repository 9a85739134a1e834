#pragma once

// Zip archives for the update tests, written with minizip's zip API.
#include <minizip/zip.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <tuple>
#include <string>
#include <vector>

struct ArchiveEntry {
    std::string name;
    std::string data;  // ignored for a directory entry (name ending in "/")
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The bytes of a deflated archive holding the entries in order.
inline std::string makeArchive(const std::vector<ArchiveEntry>& entries) {
    char path[] = "/tmp/update-archive-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    zipFile zip = zipOpen(path, APPEND_STATUS_CREATE);
    if (!zip) throw std::runtime_error("zipOpen failed");
    for (const ArchiveEntry& entry : entries) {
        zip_fileinfo info{};
        if (zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK)
            throw std::runtime_error("zipOpenNewFileInZip failed");
        if (!entry.data.empty() &&
            zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())) != ZIP_OK)
            throw std::runtime_error("zipWriteInFileInZip failed");
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    std::string bytes = readFile(path);
    ::unlink(path);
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
            if (u16(at + lengthAt) == name.size() && archive.compare(at + nameAt, name.size(), name) == 0) {
                archive[at + crcAt] = char(archive[at + crcAt] ^ 0x5a);
                ++changed;
                break;
            }
        }
    }
    if (changed != 2) throw std::runtime_error("entry not found: " + name);
}
