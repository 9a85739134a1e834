#pragma once

// Small helpers shared by the tests: temporary folders, files, a closed port, and running
// the real host.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvo-test-XXXXXX").string();
        _path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return _path; }
    std::string operator/(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

inline void writeFile(const std::string& path, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The lines of `text` without their line ends; a last line without one is left out.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// A port on 127.0.0.1 that nothing listens on: a transfer to it fails at once.
inline int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The exit code of a child that could not become an unprivileged user.
constexpr int kNoOtherUser = 77;

// Runs `body` in a child process as an unprivileged user (root reads and writes every file,
// so permissions only tell for someone else) and gives its exit code: `body`'s result, or
// kNoOtherUser; -1 when the child did not exit by itself.
inline int exitCodeAsOtherUser(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(kNoOtherUser);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Runs `body` in a child process, for what could hang or kill the test itself (a FIFO
// opened for reading, a file size limit, a mount). Gives what `body` returned (empty when
// all went well), or what became of the child: "hung for N s" once `limit` is past (it is
// killed then), "ended by signal N".
inline std::string inChild(const std::function<std::string()>& body, std::chrono::seconds limit) {
    int pipes[2];
    if (::pipe2(pipes, O_CLOEXEC) != 0) return "no pipe";
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipes[0]);
        ::close(pipes[1]);
        return "no child";
    }
    if (child == 0) {
        ::close(pipes[0]);
        ::alarm(static_cast<unsigned>(limit.count()));
        const std::string said = body();
        for (size_t done = 0; done < said.size();) {
            const ssize_t n = ::write(pipes[1], said.data() + done, said.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipes[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipes[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    ::close(pipes[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "hung for " + std::to_string(limit.count()) + " s";
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return said;
}

struct HostRun {
    int status = -1;         // exit status, or 128 + signal
    bool signalled = false;  // ended by a signal
    bool timedOut = false;
    std::string output;      // standard output and standard error, interleaved
};

// Starts a program with `input` as its standard input (-1: closed); its output and errors
// come out of `*out`. Returns the process id, or -1.
inline pid_t spawnProgram(const std::vector<std::string>& argv, int input, int* out) {
    int pipes[2];
    if (::pipe2(pipes, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    else
        posix_spawn_file_actions_addclose(&actions, 0);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipes[1]);
    if (pid < 0) ::close(pipes[0]);
    *out = pipes[0];
    return pid;
}

// Starts a program with a pipe on its standard input, whose end to write to comes out of
// `*input`; its output and errors come out of `*output`. Returns the process id, or -1.
inline pid_t startProgram(const std::vector<std::string>& argv, int* input, int* output) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return -1;  // the child keeps only its copy on 0
    const pid_t pid = spawnProgram(argv, in[0], output);
    ::close(in[0]);
    if (pid < 0) {
        ::close(in[1]);
        return -1;
    }
    ::signal(SIGPIPE, SIG_IGN);
    *input = in[1];
    return pid;
}

// Waits until `until` at most for more of a run's output. False once the output has ended.
inline bool readOutput(int output, HostRun* run, std::chrono::steady_clock::time_point until) {
    const auto wait = until - std::chrono::steady_clock::now();
    const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1;
    pollfd fd{output, POLLIN, 0};
    if (::poll(&fd, 1, std::max(ms, 0)) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(output, buffer, sizeof buffer);
    if (n <= 0) return false;
    run->output.append(buffer, static_cast<size_t>(n));
    return true;
}

// Collects what is left of a run's output once it has ended or been killed, then its status.
inline void endRun(pid_t pid, int output, HostRun* run) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(output, buffer, sizeof buffer)) > 0;) run->output.append(buffer, static_cast<size_t>(n));
    ::close(output);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run->signalled = WIFSIGNALED(status);
    run->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Sends `signal` to a program started by startProgram and gives it `grace` to end before it
// is killed (and the run marked as timed out); then collects the rest of its output and its
// status, and closes its input.
inline void stopProgram(pid_t pid, int input, int output, int signal, std::chrono::seconds grace, HostRun* run) {
    ::kill(pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    bool open = true;
    while (open && std::chrono::steady_clock::now() < deadline) open = readOutput(output, run, deadline);
    if (open) {
        run->timedOut = true;
        ::kill(pid, SIGKILL);
    }
    endRun(pid, output, run);
    ::close(input);
}

// Runs a program with `input` on its standard input (closed after it), collecting its
// output until it ends. Input lines are written one by one, each after `lineDelay`.
// After `timeout` the program is killed and the run marked as timed out.
inline HostRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& inputLines = {},
                          std::chrono::milliseconds lineDelay = std::chrono::milliseconds(0),
                          std::chrono::seconds timeout = std::chrono::seconds(30), bool closeInput = true) {
    HostRun run;
    int input = -1, output = -1;
    const pid_t pid = startProgram(argv, &input, &output);
    if (pid < 0) return run;

    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + timeout;
    size_t nextLine = 0;
    auto nextWrite = Clock::now() + lineDelay;
    bool inputOpen = true;
    for (;;) {
        auto now = Clock::now();
        if (inputOpen && nextLine < inputLines.size() && now >= nextWrite) {
            std::string line = inputLines[nextLine++] + "\n";
            if (::write(input, line.data(), line.size()) < 0) nextLine = inputLines.size();
            nextWrite = now + lineDelay;
            continue;
        }
        if (inputOpen && closeInput && nextLine >= inputLines.size()) {
            ::close(input);
            inputOpen = false;
        }
        if (now >= deadline) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (!readOutput(output, &run, std::min(deadline, nextLine < inputLines.size() ? nextWrite : deadline))) break;
    }
    if (inputOpen) ::close(input);
    endRun(pid, output, &run);
    return run;
}

// One step of a console transcript: `line` is written once the output so far matches
// `awaited` (a regular expression); an empty line writes nothing, the step only waits.
// `before`, when given, runs first: what the test changes while the program runs.
struct TranscriptStep {
    std::string awaited;
    std::string line;
    std::function<void()> before = {};
};

// Runs a program and plays a console transcript on its standard input, closed after the
// last step. Each line waits for the moment its step names, however slowly the program
// runs (under a sanitizer, say). After `timeout` the program is killed and the run marked
// as timed out.
inline HostRun runTranscript(const std::vector<std::string>& argv, const std::vector<TranscriptStep>& steps,
                             std::chrono::seconds timeout) {
    HostRun run;
    int input = -1, output = -1;
    const pid_t pid = startProgram(argv, &input, &output);
    if (pid < 0) return run;

    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + timeout;
    size_t nextStep = 0;
    bool inputOpen = true;
    for (;;) {
        while (inputOpen && nextStep < steps.size() &&
               std::regex_search(run.output, std::regex(steps[nextStep].awaited))) {
            if (steps[nextStep].before) steps[nextStep].before();
            std::string line = steps[nextStep++].line;
            if (line.empty()) continue;
            line += "\n";
            if (::write(input, line.data(), line.size()) < 0) nextStep = steps.size();
        }
        if (inputOpen && nextStep >= steps.size()) {
            ::close(input);
            inputOpen = false;
        }
        if (Clock::now() >= deadline) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (!readOutput(output, &run, deadline)) break;
    }
    if (inputOpen) ::close(input);
    endRun(pid, output, &run);
    return run;
}

}  // namespace testsupport
