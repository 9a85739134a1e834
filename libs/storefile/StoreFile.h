#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "libs/handle/UniqueDescriptor.h"

// The files the host keeps under its home, opened so that whatever lies at a file's name
// can't make the host write elsewhere, wait for ever or fill its memory: a link at the
// file's own name is never followed (links at folders are: a Library on another disk is
// the user's choice), only regular files are read, written or appended to, and nothing
// blocks on opening. Anything else at the name is damage: it is named in one line, set
// aside like a damaged store, and a regular file takes its place.
namespace storefile {

// Far above anything a store of the host holds. A larger file is damage and is never
// read into memory.
constexpr std::size_t kReadLimit = 16 * 1024 * 1024;

// How a store tells of what it met, one line a call ("component: " is the caller's).
using Say = std::function<void(const std::string& line)>;

enum class State {
    ok,          // a regular file, opened, read or written
    missing,     // nothing at the name, or no folder for it
    unreadable,  // the system refused it (permissions): never to be written over
    damaged,     // a link, FIFO, device, socket or directory, or a file past the bound
    failed,      // opened, but the write failed (a full disk)
};

struct Outcome {
    State state = State::missing;
    std::string cause;  // all but ok: "a link", "a FIFO", "larger than 16 MiB", "Permission denied" ...
    bool repeated = false;  // damaged: what lies there was named before in this run, and not now
};

struct Opened : Outcome {
    handle::UniqueDescriptor fd;  // state ok
    off_t size = 0;               // state ok: the size when opened
};

struct Contents : Outcome {
    std::string bytes;  // state ok: the whole file
};

// Opens `path` with `flags` (O_RDONLY; O_WRONLY with O_CREAT, O_TRUNC, O_APPEND ...),
// never following a link at its name and never blocking; a file made new gets `mode`.
// Ok only for a regular file.
Opened open(const std::string& path, int flags, mode_t mode = 0644);

// The whole regular file at `path`. One larger than `limit` is damaged and left unread.
Contents read(const std::string& path, std::size_t limit = kReadLimit);

// Writes all of `data` to `fd`; false with errno when it could not.
bool writeAll(int fd, const std::string& data);

// Whether `what` was already said in this run; notes it when not. What can't be moved aside
// (a folder in a store's place) stays there, and every later write would name it again.
bool saidBefore(const std::string& what);

// Moves what lies at `path` aside (PATH.damaged, see libs/setaside) and says so in one
// line: "PATH is CAUSE; kept it as PATH.damaged". False, said too, when it could not be;
// that is said once a run for each path and cause, as it stays in the store's way.
bool setAside(const std::string& path, const std::string& cause, const Say& say);

// Sets aside what lies at `path` when it is no regular file (a link, a FIFO, a device), so
// that a regular file can take its place. False, said too, when something is there that
// could not be moved aside (a directory).
bool setAsideUnlessRegular(const std::string& path, const Say& say);

// Replaces `path` atomically with `bytes`: written into `temporary` (beside it), which is
// made new, synced, then renamed over `path`, so a crash leaves the old file or the new
// one. A regular file at `temporary` is the rest of an interrupted write and is removed;
// anything else there is set aside (said through `say`). False when it could not be
// written, errno saying why.
bool replace(const std::string& path, const std::string& bytes, const std::string& temporary, const Say& say);

// Appends `record` (one line, ending in '\n') to the regular file at `path`, creating it
// when missing. When the file's last line was cut (it does not end in '\n'), the record
// starts on a new line and the cut line stays, said once through `say`. Anything else at
// `path` is set aside first and a new file takes its place. Missing: the folder is.
// Failed: the record could not be written whole (a full disk, the file size limit); what
// was written of it is cut off again, so the file ends as it did.
Outcome append(const std::string& path, const std::string& record, const Say& say);

}  // namespace storefile
