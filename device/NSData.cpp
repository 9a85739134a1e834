/*
 * Writes the bytes either through storefile's atomic replace, with a ".tmp" sibling, or directly
 * into the path opened for truncating writes. Messages are reported as console lines tagged
 * NSData.
 */
#include "device/NSData.h"

#include <fcntl.h>

#include <cerrno>

#include "libs/console/ConsoleLine.h"
#include "libs/storefile/StoreFile.h"

bool NSData::writeToFile(const std::string& path, bool atomically) const {
    const auto say = [](const std::string& line) { console::line("NSData", line); };
    if (atomically) return storefile::replace(path, _bytes, path + ".tmp", say);
    storefile::Opened file = storefile::open(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (file.state != storefile::State::ok) {
        if (file.state == storefile::State::damaged) errno = EINVAL;  // a link, a FIFO ...: not written
        return false;
    }
    return storefile::writeAll(file.fd.get(), _bytes) && file.fd.close();
}
