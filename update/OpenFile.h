#pragma once

#include <unistd.h>

#include <cstdio>

#include "update/UniqueHandle.h"

namespace cocos2d {
namespace extension {

inline int closeFile(FILE* file) { return std::fclose(file); }

// One stdio stream; its `close` tells whether the last buffered bytes reached the file.
using OpenFile = UniqueHandle<FILE*, closeFile>;

// A stream on an open descriptor (none when `descriptor` is negative); the descriptor is
// closed when no stream can be made on it.
inline OpenFile openFileOnDescriptor(int descriptor, const char* mode) {
    FILE* file = descriptor < 0 ? nullptr : ::fdopen(descriptor, mode);
    if (!file && descriptor >= 0) ::close(descriptor);
    return OpenFile(file);
}

}  // namespace extension
}  // namespace cocos2d
