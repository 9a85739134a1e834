#pragma once

// Builds a zip file in memory with minizip's zip API, for the update servers of the tests
// and the demo.
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace memoryzip {

// Entries in order; a name ending in "/" is a directory.
using Entries = std::vector<std::pair<std::string, std::string>>;

namespace detail {

struct Buffer {
    std::string data;
    ZPOS64_T position = 0;
};

inline voidpf open(voidpf opaque, const void*, int) { return opaque; }

inline uLong read(voidpf, voidpf stream, void* buf, uLong size) {
    auto* b = static_cast<Buffer*>(stream);
    uLong n = b->position >= b->data.size() ? 0 : std::min<uLong>(size, b->data.size() - b->position);
    std::memcpy(buf, b->data.data() + b->position, n);
    b->position += n;
    return n;
}

inline uLong write(voidpf, voidpf stream, const void* buf, uLong size) {
    auto* b = static_cast<Buffer*>(stream);
    try {
        if (b->position + size > b->data.size()) b->data.resize(b->position + size);
    } catch (...) {
        return 0;  // no exception may unwind through minizip: a short write fails the archive
    }
    std::memcpy(b->data.data() + b->position, buf, size);
    b->position += size;
    return size;
}

inline ZPOS64_T tell(voidpf, voidpf stream) { return static_cast<Buffer*>(stream)->position; }

inline long seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* b = static_cast<Buffer*>(stream);
    ZPOS64_T base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? b->position : b->data.size();
    b->position = base + offset;
    return 0;
}

inline int close(voidpf, voidpf) { return 0; }
inline int error(voidpf, voidpf) { return 0; }

}  // namespace detail

// The zip file's bytes; empty when minizip fails.
inline std::string build(const Entries& entries) {
    detail::Buffer buffer;
    zlib_filefunc64_def io{detail::open, detail::read, detail::write, detail::tell,
                           detail::seek, detail::close, detail::error, &buffer};
    zipFile zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &io);
    if (!zip) return {};
    for (const auto& [name, contents] : entries) {
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0) != ZIP_OK ||
            zipWriteInFileInZip(zip, contents.data(), static_cast<unsigned>(contents.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK) {
            zipClose(zip, nullptr);
            return {};
        }
    }
    if (zipClose(zip, nullptr) != ZIP_OK) return {};
    return buffer.data;
}

// Every directory and file under `folder`, by path relative to it, directories first.
inline Entries entriesOf(const std::string& folder) {
    Entries entries;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        std::string name = std::filesystem::relative(path, folder).generic_string();
        if (std::filesystem::is_directory(path)) {
            entries.emplace_back(name + "/", "");
        } else {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream contents;
            contents << in.rdbuf();
            entries.emplace_back(name, contents.str());
        }
    }
    return entries;
}

}  // namespace memoryzip
