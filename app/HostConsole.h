#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Commands on standard input, one a line, acted on between frames on the main thread.
class HostConsole {
public:
    using Handler = std::function<void(const std::vector<std::string>& args)>;

    explicit HostConsole(int fd);

    // `name` is the line's first word; the handler gets the words after it.
    void addCommand(const std::string& name, Handler handler);

    // Waits until the deadline, acting on each whole line that arrives meanwhile.
    // Returns early when interrupted by a signal. After the end of input it only sleeps.
    void waitUntil(std::chrono::steady_clock::time_point deadline);

    // Acts on one line (without its line end).
    void execute(const std::string& line);

private:
    void readAvailable();

    int _fd;
    bool _open = true;
    std::string _pending;
    std::map<std::string, Handler> _commands;
};
