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
    // None when the entry's information can not be read again.
    std::optional<ZPOS64_T> mendSizes(unz_file_info64* info, char* name, uLong nameSize);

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
    // 32-bit fields of the latest mended central header, read with these values instead of
    // the file's.
    std::vector<Fix> _fixes;
    // Last member: closed first, while the fields it reads through are alive.
    handle::UniqueHandle<unzFile, unzClose> _zip;
};

}  // namespace extension
}  // namespace cocos2d
