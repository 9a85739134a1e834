#include "libs/storefile/StoreFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>

#include "libs/console/ConsoleLine.h"
#include "libs/setaside/SetAside.h"

namespace storefile {

namespace {

// What lies at `path`, for a line that names it.
std::string kindOf(const std::string& path, mode_t mode) {
    if (S_ISLNK(mode)) {
        char target[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        return n > 0 ? "a link to " + console::escaped(std::string(target, static_cast<size_t>(n))) : "a link";
    }
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a directory";
    return "not a regular file";
}

std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kMiB = 1024 * 1024;
    return bytes >= kMiB && bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

struct Said {
    std::mutex mutex;
    std::set<std::string> lines;
};

}  // namespace

bool saidBefore(const std::string& what) {
    // never destroyed: a store written while the host ends may still ask
    static Said* said = new Said;
    std::lock_guard lock(said->mutex);
    return !said->lines.insert(what).second;
}

namespace {

// setAside, but what could not be moved aside is said once a run; `*repeated` tells that it
// was said before, and not now.
bool setAsideOnce(const std::string& path, const std::string& cause, const Say& say, bool* repeated) {
    std::string why;
    const std::string aside = setaside::move(path, &why);
    if (!aside.empty()) {
        say(path + " is " + cause + "; kept it as " + aside);
        return true;
    }
    *repeated = saidBefore(path + " is " + cause);
    if (!*repeated) say(path + " is " + cause + "; can not move it aside (" + why + ")");
    return false;
}

// Writes as much of `data` as the file takes, and tells how much that was; errno says why
// when it is less than all.
std::size_t writeSome(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Cuts the last `bytes` of the file off again: the part of a record that could not be
// written whole, so that no reader finds it torn.
bool takeBack(int fd, std::size_t bytes) {
    struct stat info;
    if (::fstat(fd, &info) != 0) return false;
    const off_t length = info.st_size - static_cast<off_t>(bytes);
    if (length < 0) {
        errno = EINVAL;
        return false;
    }
    while (::ftruncate(fd, length) != 0)
        if (errno != EINTR) return false;
    return true;
}

// A temporary file made new, so that nothing already at its name is written through.
handle::UniqueDescriptor createNew(const std::string& path, const Say& say) {
    for (int attempt = 0;; ++attempt) {
        handle::UniqueDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd || errno != EEXIST || attempt == 1) return fd;
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0) continue;  // gone meanwhile
        if (S_ISREG(info.st_mode)) {
            // left by a write that was cut short
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fd;
        } else if (!setAside(path, kindOf(path, info.st_mode), say)) {
            errno = EEXIST;
            return fd;
        }
    }
}

}  // namespace

Opened open(const std::string& path, int flags, mode_t mode) {
    Opened opened;
    // O_NONBLOCK: a FIFO opens at once (or fails) instead of waiting for its other end.
    handle::UniqueDescriptor fd(
        ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    struct stat info;
    if (!fd) {
        const int error = errno;
        // A refusal because of what lies there (a link, a FIFO without a reader, a
        // directory) names that rather than the refusal.
        if (error != ENOENT && ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            opened.state = State::damaged;
            opened.cause = kindOf(path, info.st_mode);
        } else {
            // ENOTDIR: a file where a folder of the path should be, so no store there
            opened.state = error == ENOENT || error == ENOTDIR ? State::missing : State::unreadable;
            opened.cause = std::strerror(error);
        }
        errno = error;
        return opened;
    }
    if (::fstat(fd.get(), &info) != 0) {
        opened.state = State::unreadable;
        opened.cause = std::strerror(errno);
        return opened;
    }
    if (!S_ISREG(info.st_mode)) {
        opened.state = State::damaged;
        opened.cause = kindOf(path, info.st_mode);
        return opened;
    }
    opened.state = State::ok;
    opened.fd = std::move(fd);
    opened.size = info.st_size;
    return opened;
}

Contents read(const std::string& path, std::size_t limit) {
    Contents contents;
    Opened file = open(path, O_RDONLY);
    const auto tooLarge = [&] {
        contents.state = State::damaged;
        contents.cause = "larger than " + sizeText(limit);
        contents.bytes = std::string();
        return std::move(contents);
    };
    if (file.state != State::ok) {
        contents.state = file.state;
        contents.cause = std::move(file.cause);
        return contents;
    }
    if (static_cast<std::size_t>(file.size) > limit) return tooLarge();
    contents.bytes.reserve(static_cast<std::size_t>(file.size));
    char buffer[65536];
    for (;;) {
        // one byte past the bound tells a file that grew since it was opened
        const std::size_t want = std::min(sizeof buffer, limit + 1 - contents.bytes.size());
        ssize_t n = ::read(file.fd.get(), buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            contents.state = State::unreadable;
            contents.cause = std::strerror(errno);
            contents.bytes = std::string();
            return contents;
        }
        if (n == 0) break;
        contents.bytes.append(buffer, static_cast<size_t>(n));
        if (contents.bytes.size() > limit) return tooLarge();
    }
    contents.state = State::ok;
    return contents;
}

bool writeAll(int fd, const std::string& data) { return writeSome(fd, data) == data.size(); }

bool setAside(const std::string& path, const std::string& cause, const Say& say) {
    bool repeated = false;
    return setAsideOnce(path, cause, say, &repeated);
}

bool setAsideUnlessRegular(const std::string& path, const Say& say) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return true;
    return setAside(path, kindOf(path, info.st_mode), say);
}

bool replace(const std::string& path, const std::string& bytes, const std::string& temporary, const Say& say) {
    handle::UniqueDescriptor file = createNew(temporary, say);
    if (!file) return false;
    bool ok = writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    ok = file.close() && ok;
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
    }
    return ok;
}

Outcome append(const std::string& path, const std::string& record, const Say& say) {
    // read and write: the last byte tells whether the last line was cut
    const int flags = O_RDWR | O_APPEND | O_CREAT;
    Outcome outcome;
    Opened file = open(path, flags);
    if (file.state == State::damaged && setAsideOnce(path, file.cause, say, &outcome.repeated))
        file = open(path, flags);
    if (file.state != State::ok) {
        outcome.state = file.state;
        outcome.cause = std::move(file.cause);
        return outcome;
    }

    std::string text = record;
    if (text.empty() || text.back() != '\n') text += '\n';
    char last = '\n';
    const bool afterCut = file.size > 0 && ::pread(file.fd.get(), &last, 1, file.size - 1) == 1 && last != '\n';
    if (afterCut) text.insert(text.begin(), '\n');
    // With O_APPEND each write lands after any earlier one. One that could not be made
    // whole (a full disk, the file size limit) is taken back.
    const std::size_t written = writeSome(file.fd.get(), text);
    if (written < text.size()) {
        outcome.state = State::failed;
        outcome.cause = std::strerror(errno);
        if (written > 0 && !takeBack(file.fd.get(), written))
            outcome.cause += "; the " + std::to_string(written) + " bytes of it written could not be taken back (" +
                             std::strerror(errno) + ")";
        return outcome;
    }
    if (!file.fd.close()) {
        outcome.state = State::failed;
        outcome.cause = std::strerror(errno);
        return outcome;
    }
    if (afterCut) say(path + " ends in a cut line; it stays, and the next record starts on a line of its own");
    outcome.state = State::ok;
    return outcome;
}

}  // namespace storefile
