#include "device/DeviceConsole.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <sstream>
#include <utility>

#include "libs/console/ConsoleLine.h"

namespace {

struct Command {
    std::string name;
    std::string usage;
    DeviceConsole::Handler handler;
    DeviceConsole::LineHandler lineHandler;  // instead of `handler`
};

std::vector<Command>& commands() {
    static std::vector<Command> s_commands;
    return s_commands;
}

// Longer lines are dropped: nobody types them, and they would only grow the buffer.
const size_t kLineLimit = 65536;

void drain(int fd) {
    char buffer[64];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

// Whether the run loop has been told to stop since its last wait.
bool woken(int wakeFd) {
    pollfd fd{wakeFd, POLLIN, 0};
    return wakeFd >= 0 && ::poll(&fd, 1, 0) > 0;
}

void addOrReplace(Command command) {
    for (auto& existing : commands()) {
        if (existing.name == command.name) {
            existing = std::move(command);
            return;
        }
    }
    commands().push_back(std::move(command));
}

// What follows the command's name and the one blank after it.
std::string restOfLine(const std::string& line) {
    const char* blanks = " \t\n\v\f\r";
    size_t name = line.find_first_not_of(blanks);
    size_t end = line.find_first_of(blanks, name);
    return end == std::string::npos ? std::string() : line.substr(end + 1);
}

}  // namespace

void DeviceConsole::addCommand(const std::string& name, const std::string& usage, Handler handler) {
    addOrReplace(Command{name, usage, std::move(handler), nullptr});
}

void DeviceConsole::addLineCommand(const std::string& name, const std::string& usage, LineHandler handler) {
    addOrReplace(Command{name, usage, nullptr, std::move(handler)});
}

std::string DeviceConsole::usage() {
    std::string text;
    for (const auto& command : commands()) text += "  " + command.usage + "\n";
    return text;
}

void DeviceConsole::execute(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) return;
    for (const auto& command : commands()) {
        if (command.name == words[0]) {
            if (command.lineHandler)
                command.lineHandler(restOfLine(line));
            else
                command.handler(std::vector<std::string>(words.begin() + 1, words.end()));
            return;
        }
    }
    console::linef(program_invocation_short_name, "unknown command '%s'", console::escaped(words[0]).c_str());
}

DeviceConsole::DeviceConsole(int fd) : _fd(fd), _open(fd >= 0) {}

void DeviceConsole::readAvailable(int wakeFd) {
    char buffer[4096];
    ssize_t n = ::read(_fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        // The end of input is not a quit: the device goes on without a console.
        _open = false;
        if (!takeLines(wakeFd)) return;
        std::string last = std::exchange(_pending, std::string());
        if (!last.empty() && !std::exchange(_dropping, false)) takeLine(last);
        return;
    }
    _pending.append(buffer, static_cast<size_t>(n));
    if (!takeLines(wakeFd)) return;
    if (_pending.size() > kLineLimit) {
        // said once for the whole line, however many reads its rest takes
        if (!_dropping) tooLong();
        _pending.clear();
        _dropping = true;
    }
}

bool DeviceConsole::takeLines(int wakeFd) {
    size_t start = 0;
    bool stopped = false;
    for (size_t end; !stopped && (end = _pending.find('\n', start)) != std::string::npos; start = end + 1) {
        // The rest of a line already dropped ends here; none of it runs.
        if (std::exchange(_dropping, false)) continue;
        takeLine(_pending.substr(start, end - start));
        // A line that stopped the run loop ("quit") is the last one acted on.
        stopped = woken(wakeFd);
    }
    _pending.erase(0, start);
    return !stopped;
}

void DeviceConsole::takeLine(std::string line) {
    if (line.size() > kLineLimit) return tooLong();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    execute(line);
}

void DeviceConsole::tooLong() {
    console::linef(program_invocation_short_name, "console line longer than %zu bytes, dropped whole", kLineLimit);
}

void DeviceConsole::waitUntil(std::chrono::steady_clock::time_point deadline, int wakeFd) {
    using namespace std::chrono;
    for (;;) {
        auto now = steady_clock::now();
        if (now >= deadline) {
            // Take what already waits even when frames run late.
            if (_open) {
                pollfd fd{_fd, POLLIN, 0};
                if (::poll(&fd, 1, 0) > 0) readAvailable(wakeFd);
            }
            return;
        }
        pollfd fds[2] = {{_open ? _fd : -1, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        timespec timeout{};
        bool forever = deadline == steady_clock::time_point::max();
        if (!forever) {
            auto left = duration_cast<nanoseconds>(deadline - now).count();
            timeout = timespec{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        }
        int ready = ::ppoll(fds, 2, forever ? nullptr : &timeout, nullptr);
        if (ready < 0) {
            if (errno != EINTR) _open = false;  // nothing more to read from here
            return;                             // a signal: let the loop look at it
        }
        if (ready == 0) return;  // the deadline came with nothing to read
        if (fds[1].revents) {
            drain(wakeFd);
            return;
        }
        if (fds[0].revents) readAvailable(wakeFd);
    }
}
