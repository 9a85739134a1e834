/*
 * Reads commands from a file descriptor between frames. waitUntil polls the descriptor until a
 * deadline, and readAvailable gathers bytes into a pending buffer and hands each whole line to
 * execute. execute splits the line into words and calls the handler registered under the first
 * word. Once the input ends or polling fails, the console is closed and waiting only sleeps.
 */
#include "app/HostConsole.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <thread>

#include "engine/Console.h"

HostConsole::HostConsole(int fd) : _fd(fd) {}

void HostConsole::addCommand(const std::string& name, Handler handler) { _commands[name] = std::move(handler); }

void HostConsole::execute(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    // Words are split on any whitespace, so a blank line or repeated spaces give no empty words.
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) return;
    auto it = _commands.find(words[0]);
    if (it == _commands.end()) {
        cocos2d::log("tolvo: unknown command '%s'", words[0].c_str());
        return;
    }
    it->second(std::vector<std::string>(words.begin() + 1, words.end()));
}

void HostConsole::readAvailable() {
    char buffer[4096];
    ssize_t n = ::read(_fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        // The end of input is not a quit: the host goes on without a console.
        _open = false;
        // A last line with no line end is still acted on.
        if (!_pending.empty()) execute(_pending);
        _pending.clear();
        return;
    }
    _pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = _pending.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = _pending.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        execute(line);
    }
    // Only the unfinished tail stays: reading "a\nb" runs "a" and keeps "b" for the next read.
    _pending.erase(0, start);
    if (_pending.size() > 65536) {
        cocos2d::log("tolvo: console line too long, dropped");
        _pending.clear();
    }
}

void HostConsole::waitUntil(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    for (;;) {
        auto now = steady_clock::now();
        if (now >= deadline) {
            // Take what already waits even when frames run late.
            if (_open) {
                pollfd fd{_fd, POLLIN, 0};
                if (::poll(&fd, 1, 0) > 0) readAvailable();
            }
            return;
        }
        if (!_open) {
            std::this_thread::sleep_until(deadline);
            return;
        }
        auto left = duration_cast<microseconds>(deadline - now).count();
        pollfd fd{_fd, POLLIN, 0};
        // For example, 2500000 microseconds left gives 2 seconds and 500000000 nanoseconds.
        timespec timeout{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        int ready = ::ppoll(&fd, 1, &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR) return;  // a signal: let the loop look at it
            _open = false;
            // Any other poll failure closes the console, and the next pass then sleeps out the
            // deadline.
            continue;
        }
        if (ready == 0) return;  // the deadline came with nothing to read
        // After reading, the loop checks the deadline again, so several batches can be taken in
        // one wait.
        readAvailable();
    }
}
