#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The person at the device: commands on standard input, one a line, acted on by the run
// loop between frames on the main thread. Commands are registered once, before the
// device starts; each is one registration.
class DeviceConsole {
public:
    using Handler = std::function<void(const std::vector<std::string>& args)>;

    // `name` is the line's first word; the handler gets the words after it. `usage` is one
    // line for --help ("rotate ORIENTATION   turn the device").
    static void addCommand(const std::string& name, const std::string& usage, Handler handler);
    // The same for a command whose handler gets the rest of the line as typed: everything
    // after the blank that follows the name, blanks included.
    using LineHandler = std::function<void(const std::string& rest)>;
    static void addLineCommand(const std::string& name, const std::string& usage, LineHandler handler);
    // One line per command, in the order they were registered.
    static std::string usage();
    // Acts on one line (without its line end).
    static void execute(const std::string& line);

    // Reads from `fd`; a negative one is no console, and a wait then only waits.
    explicit DeviceConsole(int fd);

    // Waits until the deadline, acting on each whole line that arrives meanwhile. Returns
    // early when `wakeFd` becomes readable (drained here) or a signal interrupts the wait;
    // a line that makes it readable is the last one acted on, the lines after it wait.
    // After the end of input it only waits.
    void waitUntil(std::chrono::steady_clock::time_point deadline, int wakeFd);

private:
    void readAvailable(int wakeFd);
    // Acts on the whole lines read so far; false when one of them woke `wakeFd`, whose
    // followers then wait.
    bool takeLines(int wakeFd);
    void takeLine(std::string line);
    void tooLong();

    int _fd;
    bool _open;
    std::string _pending;
    bool _dropping = false;  // a line too long is being dropped up to its end
};
