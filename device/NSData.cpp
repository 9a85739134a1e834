#include "device/NSData.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "libs/console/ConsoleLine.h"
#include "libs/handle/UniqueDescriptor.h"
#include "libs/storefile/StoreFile.h"

std::optional<NSData> NSData::dataWithContentsOfFile(const std::string& path) {
    handle::UniqueDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return NSData(std::move(bytes));
}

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
