#pragma once

#include <minizip/unzip.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "libs/handle/UniqueHandle.h"

namespace cocos2d {
namespace extension {

// The package archive, open for reading with minizip through minizip's own file interface,
// so that the zip64 sizes that minizip misses can be mended where it reads them.
class ZipPackage {
public:
    explicit ZipPackage(const std::string& path);
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    unzFile get() const { return _zip.get(); }
    explicit operator bool() const { return static_cast<bool>(_zip); }

    // Call after `unzGetCurrentFileInfo64` of the current entry. Gives the entry's
    // uncompressed size; `info` and `name` are read again when its sizes were mended.
    // None when the entry's information can not be read again or its zip64 field is
    // too short for the sizes it must hold.
    std::optional<ZPOS64_T> mendSizes(unz_file_info64* info, char* name, uLong nameSize);

    // Whether the `count` entries of the end record fill the central directory up to where
    // the end record places its end: minizip walks the directory by the count alone, so
    // entries past a count that falls short would go unread. Call on the first entry; it
    // is the current one again afterwards.
    bool countsEveryEntry(ZPOS64_T count);

private:
    struct Fix {
        ZPOS64_T at;
        uint32_t value;
    };

    static voidpf open(voidpf opaque, const void* path, int mode);
    static uLong read(voidpf opaque, voidpf stream, void* buffer, uLong size);
    static uLong write(voidpf opaque, voidpf stream, const void* buffer, uLong size);
    static ZPOS64_T tell(voidpf opaque, voidpf stream);
    static long seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
    static int close(voidpf opaque, voidpf stream);
    static int error(voidpf opaque, voidpf stream);
    bool readAt(ZPOS64_T at, unsigned char* buffer, size_t size);

    // Owned by minizip: opened and closed through the functions above.
    FILE* _file = nullptr;
    ZPOS64_T _position = 0;
    // Where minizip last moved to: it reads an entry's central header from there.
    ZPOS64_T _lastSeekSet = 0;
    ZPOS64_T _previousSeekSet = 0;
    // Taken as minizip opens the archive: it reads the end record (zip64 or not) and then
    // the first central header. It places the directory's end at the end record.
    ZPOS64_T _endRecordAt = 0;
    ZPOS64_T _directoryAt = 0;
    // 32-bit fields of the central header being mended, read with these values instead of
    // the file's while minizip reads that header again; empty at any other time.
    std::vector<Fix> _fixes;
    // Last member: closed first, while the fields it reads through are alive.
    handle::UniqueHandle<unzFile, unzClose> _zip;
};

}  // namespace extension
}  // namespace cocos2d
