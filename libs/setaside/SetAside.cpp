#include "libs/setaside/SetAside.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace setaside {

namespace {

// Far more damaged copies than anyone keeps; past it something else is wrong.
constexpr int kMaxCopies = 1000;

}  // namespace

std::string keepCopy(const std::string& path, std::string* why) {
    for (int n = 1; n <= kMaxCopies; ++n) {
        std::string aside = path + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n));
        // link() never replaces an existing name, so a taken one just moves us on.
        if (::link(path.c_str(), aside.c_str()) == 0) return aside;
        if (errno != EEXIST) {
            *why = std::strerror(errno);
            return std::string();
        }
    }
    *why = "too many damaged copies beside it";
    return std::string();
}

std::string move(const std::string& path, std::string* why) {
    std::string aside = keepCopy(path, why);
    if (!aside.empty() && ::unlink(path.c_str()) != 0) {
        *why = std::strerror(errno);
        ::unlink(aside.c_str());
        return std::string();
    }
    return aside;
}

}  // namespace setaside
