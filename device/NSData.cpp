#include "device/NSData.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "libs/handle/UniqueDescriptor.h"

namespace {

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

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
    std::string target = atomically ? path + ".tmp" : path;
    handle::UniqueDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    bool ok = file.get() >= 0 && writeAll(file.get(), _bytes) && (!atomically || ::fsync(file.get()) == 0);
    if (file.get() >= 0) ok = file.close() && ok;
    if (ok && atomically) ok = ::rename(target.c_str(), path.c_str()) == 0;
    if (!ok && atomically) {
        int error = errno;
        ::unlink(target.c_str());
        errno = error;
    }
    return ok;
}
