#include "update/ZipPackage.h"

#include <sys/types.h>

#include <cstring>

namespace cocos2d {
namespace extension {

namespace {

constexpr ZPOS64_T kPlaceholder = 0xFFFFFFFF;

ZPOS64_T little(const unsigned char* bytes, int count) {
    ZPOS64_T value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

ZipPackage::ZipPackage(const std::string& path) {
    zlib_filefunc64_def io{open, read, write, tell, seek, close, error, this};
    _zip = handle::UniqueHandle<unzFile, unzClose>(unzOpen2_64(path.c_str(), &io));
    _endRecordAt = _previousSeekSet;
    _directoryAt = _lastSeekSet;
}

voidpf ZipPackage::open(voidpf opaque, const void* path, int) {
    auto* package = static_cast<ZipPackage*>(opaque);
    package->_file = std::fopen(static_cast<const char*>(path), "rb");
    package->_position = 0;
    return package->_file ? package : nullptr;
}

uLong ZipPackage::read(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* package = static_cast<ZipPackage*>(stream);
    const size_t count = std::fread(buffer, 1, size, package->_file);
    const ZPOS64_T from = package->_position;
    package->_position += count;
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (const Fix& fix : package->_fixes)
        for (ZPOS64_T i = 0; i < 4; ++i)
            if (fix.at + i >= from && fix.at + i < from + count)
                bytes[fix.at + i - from] = static_cast<unsigned char>(fix.value >> (8 * i));
    return static_cast<uLong>(count);
}

uLong ZipPackage::write(voidpf, voidpf, const void*, uLong) { return 0; }  // read only

ZPOS64_T ZipPackage::tell(voidpf, voidpf stream) { return static_cast<ZipPackage*>(stream)->_position; }

long ZipPackage::seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* package = static_cast<ZipPackage*>(stream);
    const int whence = origin == ZLIB_FILEFUNC_SEEK_SET   ? SEEK_SET
                       : origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR
                                                          : SEEK_END;
    if (::fseeko(package->_file, static_cast<off_t>(offset), whence) != 0) return -1;
    package->_position = static_cast<ZPOS64_T>(::ftello(package->_file));
    if (origin == ZLIB_FILEFUNC_SEEK_SET) {
        package->_previousSeekSet = package->_lastSeekSet;
        package->_lastSeekSet = offset;
    }
    return 0;
}

int ZipPackage::close(voidpf, voidpf stream) {
    auto* package = static_cast<ZipPackage*>(stream);
    const int result = std::fclose(package->_file);
    package->_file = nullptr;
    return result;
}

int ZipPackage::error(voidpf, voidpf stream) { return std::ferror(static_cast<ZipPackage*>(stream)->_file); }

bool ZipPackage::readAt(ZPOS64_T at, unsigned char* buffer, size_t size) {
    // back where minizip left it afterwards, as its next read may not move first
    return ::fseeko(_file, static_cast<off_t>(at), SEEK_SET) == 0 && std::fread(buffer, 1, size, _file) == size &&
           ::fseeko(_file, static_cast<off_t>(_position), SEEK_SET) == 0;
}

// minizip 1.1 as Debian builds it compares the central header's sizes with (unsigned long)-1,
// which on a 64-bit system is never 0xFFFFFFFF: it never reads the zip64 extra field and
// reports 4294967295. An entry whose local header holds the real sizes is then refused
// (-103), and the others are read without a bound or a checksum. Real sizes that fit in the
// 32-bit fields are put there, in the header minizip has just read, and minizip reads the
// header again: from then on it opens, bounds and checks the entry as any other.
std::optional<ZPOS64_T> ZipPackage::mendSizes(unz_file_info64* info, char* name, uLong nameSize) {
    const bool uncompressed = info->uncompressed_size == kPlaceholder;
    const bool compressed = info->compressed_size == kPlaceholder;
    if ((!uncompressed && !compressed) || info->size_file_extra == 0) return info->uncompressed_size;

    std::vector<unsigned char> extra(info->size_file_extra);
    if (unzGetCurrentFileInfo64(get(), nullptr, nullptr, 0, extra.data(), extra.size(), nullptr, 0) != UNZ_OK)
        return std::nullopt;
    const ZPOS64_T headerAt = _lastSeekSet;
    // fields of id, length and data; the zip64 field holds, in this order, the sizes that
    // the header gives as 0xFFFFFFFF. The first one counts, as for every other reader.
    const size_t needed = 8 * (uncompressed + compressed);
    const unsigned char* sizes = nullptr;
    for (size_t at = 0; at + 4 <= extra.size();) {
        const size_t length = little(&extra[at + 2], 2);
        if (at + 4 + length > extra.size()) break;
        if (little(&extra[at], 2) == 0x0001) {
            if (length < needed) return std::nullopt;
            sizes = &extra[at + 4];
            break;
        }
        at += 4 + length;
    }
    if (!sizes) return info->uncompressed_size;
    const ZPOS64_T realUncompressed = uncompressed ? little(sizes, 8) : info->uncompressed_size;
    const ZPOS64_T realCompressed = compressed ? little(sizes + 8 * uncompressed, 8) : info->compressed_size;
    // too large for the 32-bit fields: read as minizip reads it, with the real size for the copy
    if (realUncompressed >= kPlaceholder || realCompressed >= kPlaceholder) return realUncompressed;

    // only the header just described is changed, and only in its placeholders
    unsigned char header[46];
    if (!readAt(headerAt, header, sizeof header) || std::memcmp(header, "PK\1\2", 4) != 0 ||
        little(header + 16, 4) != info->crc || little(header + 20, 4) != info->compressed_size ||
        little(header + 24, 4) != info->uncompressed_size || little(header + 28, 2) != info->size_filename ||
        little(header + 30, 2) != info->size_file_extra)
        return realUncompressed;
    // Only while minizip reads this header again: it keeps the sizes it read, and any other
    // read that covers these bytes (a local header, an entry's data) gets the file's own.
    if (compressed) _fixes.push_back({headerAt + 20, static_cast<uint32_t>(realCompressed)});
    if (uncompressed) _fixes.push_back({headerAt + 24, static_cast<uint32_t>(realUncompressed)});
    unz64_file_pos entry;
    const bool reread = unzGetFilePos64(get(), &entry) == UNZ_OK && unzGoToFilePos64(get(), &entry) == UNZ_OK &&
                        unzGetCurrentFileInfo64(get(), info, name, nameSize, nullptr, 0, nullptr, 0) == UNZ_OK;
    _fixes.clear();
    if (!reread) return std::nullopt;
    return info->uncompressed_size;
}

bool ZipPackage::countsEveryEntry(ZPOS64_T count) {
    ZPOS64_T end = _directoryAt;  // no entry: the directory must be empty
    if (count > 0) {
        for (ZPOS64_T i = 1; i < count; ++i)
            if (unzGoToNextFile(get()) != UNZ_OK) return false;
        unz_file_info64 last;
        if (unzGetCurrentFileInfo64(get(), &last, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
        end = _lastSeekSet + 46 + last.size_filename + last.size_file_extra + last.size_file_comment;
        if (unzGoToFirstFile(get()) != UNZ_OK) return false;
    }
    // the end as minizip took it, or damage that this reading of its steps does not know
    unsigned char signature[4];
    return end == _endRecordAt && readAt(_endRecordAt, signature, sizeof signature) &&
           (std::memcmp(signature, "PK\5\6", 4) == 0 || std::memcmp(signature, "PK\6\6", 4) == 0);
}

}  // namespace extension
}  // namespace cocos2d
