#pragma once

#include <minizip/unzip.h>

namespace cocos2d {
namespace extension {

// Owns one archive opened for reading and closes it once, when it goes out of scope.
class ZipArchive {
public:
    explicit ZipArchive(unzFile archive) : _archive(archive) {}
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive() {
        if (_archive) unzClose(_archive);
    }

    unzFile get() const { return _archive; }
    explicit operator bool() const { return _archive != nullptr; }

private:
    unzFile _archive;
};

}  // namespace extension
}  // namespace cocos2d
