#pragma once

#include <unistd.h>

#include <cstdio>

#include "libs/handle/UniqueDescriptor.h"
#include "libs/handle/UniqueHandle.h"

namespace cocos2d {
namespace extension {

inline int closeFile(FILE* file) { return std::fclose(file); }

// One stdio stream; its `close` tells whether the last buffered bytes reached the file.
using OpenFile = handle::UniqueHandle<FILE*, closeFile>;

// A stream on an open descriptor (none when `descriptor` is negative); the descriptor is
// closed when no stream can be made on it.
inline OpenFile openFileOnDescriptor(int descriptor, const char* mode) {
    handle::UniqueDescriptor owner(descriptor);
    FILE* file = owner ? ::fdopen(owner.get(), mode) : nullptr;
    if (file) owner.release();  // the stream has it now
    return OpenFile(file);
}

}  // namespace extension
}  // namespace cocos2d
