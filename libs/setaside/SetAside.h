#pragma once

#include <string>

// A damaged store is kept for a person to look at, beside the one that replaces it:
// PATH.damaged, or PATH.damaged-2, PATH.damaged-3 ... when that name is taken, so that
// an earlier damaged copy is never overwritten.
namespace setaside {

// Gives the file at `path` that second name and returns it; the file keeps its own name
// too (a hard link, so nothing is copied and a later replacement of `path` leaves the
// copy as it was). Empty, with the reason in `why`, when no name could be given.
std::string keepCopy(const std::string& path, std::string* why);

// The same, and the file then leaves `path`.
std::string move(const std::string& path, std::string* why);

}  // namespace setaside
