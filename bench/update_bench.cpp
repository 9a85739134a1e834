// A whole update run of a 64 MiB package of 2,000 deflated files from a server on
// 127.0.0.1, side by side with `curl -s -o` followed by `unzip -o -q` of the same package
// from the same server, plus the peak memory growth of the process during the run.
//
//   update_bench [work directory] [repetitions]
#include <httplib.h>
#include <fcntl.h>
#include <minizip/zip.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Director.h"
#include "engine/UserDefault.h"
#include "tests/support/MemoryZip.h"
#include "update/AssetsManager.h"
#include "update/DelegateProtocolImpl.h"

using cocos2d::extension::AssetsManager;

namespace {

// 2,000 files in a 64 MiB package: 67,108,864 bytes, or about 33,554 bytes of compressed data per
// file.
constexpr int kFiles = 2000;
constexpr long kPackageBytes = 64L << 20;

// Random words from a fixed vocabulary: deflate finds repeats but has real work to do.
std::string makeText(std::mt19937& random, const std::vector<std::string>& words, size_t size) {
    std::string text;
    text.reserve(size + 16);
    std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
    while (text.size() < size) {
        text += words[pick(random)];
        text += (random() % 12 == 0) ? '\n' : ' ';
    }
    text.resize(size);
    return text;
}

// 8,000 words of 2 to 10 lowercase letters. Duplicates are possible.
std::vector<std::string> makeWords(std::mt19937& random) {
    std::vector<std::string> words;
    std::uniform_int_distribution<int> length(2, 10), letter('a', 'z');
    for (int i = 0; i < 8000; ++i) {
        std::string word;
        for (int n = length(random); n > 0; --n) word += char(letter(random));
        words.push_back(word);
    }
    return words;
}

// Zips the text in memory as one entry named "probe". It then subtracts fixed bytes from the
// archive's size to approximate the deflated data alone.
size_t deflatedSize(const std::string& text) {
    return memoryzip::build({{"probe", text}}).size() - 2 * (30 + 5) - 22;
}

// Writes the package (in a child process, so that this process's memory stays idle).
void makePackage(const std::string& path) {
    // The child does the work and leaves with _exit, skipping the parent's exit handlers. The
    // parent only waits.
    const pid_t child = fork();
    if (child == 0) {
        // A fixed seed makes every generated package the same.
        std::mt19937 random(42);
        const auto words = makeWords(random);
        // the ratio of a file of about the final size, found in two steps
        size_t fileSize = 1 << 20;
        // fileSize = 33,554.432 × (text size ÷ deflated size). For example, a ratio of 2.5 gives
        // 83,886 bytes of text per file. The second step repeats the estimate at that size,
        // because the ratio depends on the sample's size.
        for (int step = 0; step < 2; ++step) {
            const std::string sample = makeText(random, words, fileSize);
            fileSize = size_t(double(kPackageBytes) / kFiles * double(sample.size()) / double(deflatedSize(sample)));
        }
        zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
        for (int i = 0; i < kFiles; ++i) {
            // Files are spread over 40 directories by i % 40. File 85, for example, becomes
            // assets/dir5/file85.txt.
            const std::string name = "assets/dir" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".txt";
            const std::string text = makeText(random, words, fileSize);
            zip_fileinfo info{};
            zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION);
            zipWriteInFileInZip(zip, text.data(), unsigned(text.size()));
            zipCloseFileInZip(zip);
        }
        zipClose(zip, nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

// Serves "/version" (a new text on every request) and the package file, from a child process.
pid_t startServer(const std::string& packagePath, int* port) {
    int ports[2];
    if (pipe(ports) != 0) std::exit(1);
    // The pipe carries the port number the child picks back to the parent.
    const pid_t child = fork();
    if (child == 0) {
        close(ports[0]);
        httplib::Server server;
        std::atomic<int> versions{0};
        // The counter makes each /version response differ from every earlier one: "bench-1",
        // "bench-2" and so on.
        server.Get("/version", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content("bench-" + std::to_string(++versions), "text/plain");
        });
        server.Get("/package.zip", [&](const httplib::Request&, httplib::Response& res) {
            // Each request opens its own descriptor. The release callback closes it when the
            // response is finished.
            const int fd = open(packagePath.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            fstat(fd, &st);
            res.set_content_provider(
                size_t(st.st_size), "application/zip",
                [fd](size_t offset, size_t length, httplib::DataSink& sink) {
                    char buffer[64 * 1024];
                    // pread reads at the requested offset, up to 64 KiB at a time, without a
                    // shared file position. Returning false at end or on error stops the response.
                    const ssize_t n = pread(fd, buffer, std::min(length, sizeof buffer), off_t(offset));
                    if (n <= 0) return false;
                    sink.write(buffer, size_t(n));
                    return true;
                },
                [fd](bool) { close(fd); });
        });
        // The port is sent once the socket is bound and before the accept loop starts, so the
        // parent never uses a port nobody holds.
        const int bound = server.bind_to_any_port("127.0.0.1");
        if (write(ports[1], &bound, sizeof bound) != sizeof bound) _exit(1);
        close(ports[1]);
        server.listen_after_bind();
        _exit(0);
    }
    close(ports[1]);
    // The parent blocks here until the child has bound its port. A short read ends the bench.
    if (read(ports[0], port, sizeof *port) != sizeof *port) std::exit(1);
    close(ports[0]);
    return child;
}

// Parses the number after the field's name. For example, "VmRSS:\t  12345 kB" gives 12345, in KiB.
// It returns -1 when no line starts with the field.
long statusField(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field) + 1));
    return -1;
}

// Writing 5 to clear_refs resets the process's peak resident size (VmHWM) to its current size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each run starts in an empty directory, so earlier extracted files do not change the work.
void freshDirectory(const std::string& path) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
}

struct Outcome {
    double seconds;
    long peakGrowthKiB;
    bool succeeded;
};

// Runs one update to completion on the engine's main loop and times it. sync() first flushes
// pending writes so they are not flushed during the timing.
Outcome runManager(const std::string& base, const std::string& storage) {
    freshDirectory(storage);
    sync();
    bool done = false, succeeded = false;
    auto* manager = new AssetsManager((base + "/package.zip").c_str(), (base + "/version").c_str(), storage.c_str());
    auto* delegate = new cocos2d::extension::DelegateProtocolImpl(
        [&](int code) {
            std::fprintf(stderr, "update failed with %d\n", code);
            done = true;
        },
        nullptr, [&] { succeeded = done = true; });
    manager->setDelegate(delegate);

    // The peak is reset and the idle RSS taken just before update(), so peak − idle is the growth
    // caused by the run.
    resetPeak();
    const long idle = statusField("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    manager->update();
    // The loop pumps the director's main loop every millisecond until a callback sets done.
    while (!done) {
        cocos2d::Director::getInstance()->mainLoop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double elapsed = seconds(start);
    const long peak = statusField("VmHWM:");
    while (manager->getReferenceCount() > 1) cocos2d::Director::getInstance()->mainLoop();
    manager->release();
    delete delegate;
    return {elapsed, peak - idle, succeeded};
}

Outcome runTools(const std::string& base, const std::string& directory) {
    freshDirectory(directory);
    sync();
    const std::string file = directory + "/package.zip";
    // && runs unzip only when curl succeeded, so status 0 means both commands did.
    const std::string command = "curl -s -o '" + file + "' '" + base + "/package.zip' && unzip -o -q '" + file +
                                "' -d '" + directory + "/tree'";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    // Memory growth is 0 because the tools run in other processes.
    return {seconds(start), 0, status == 0};
}

void report(const char* title, const std::vector<double>& times) {
    double sum = 0;
    for (double t : times) sum += t;
    std::printf("%-28s mean %7.3f s   min %7.3f s\n", title, sum / times.size(),
                *std::min_element(times.begin(), times.end()));
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments: a work directory (default /tmp/tolvo-update-bench) and a repetition count
    // (default 5).
    const std::string work = argc > 1 ? argv[1] : "/tmp/tolvo-update-bench";
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
    std::filesystem::create_directories(work);
    const std::string packagePath = work + "/package.zip";
    // An existing package is reused, so only the first run pays for making it.
    if (!std::filesystem::exists(packagePath)) makePackage(packagePath);
    std::printf("package: %d files, %.1f MiB\n", kFiles, std::filesystem::file_size(packagePath) / 1048576.0);

    int port = 0;
    const pid_t server = startServer(packagePath, &port);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // The UserDefault records are kept inside the work directory.
    cocos2d::UserDefault::setFilePath(work + "/records.store");

    std::vector<double> ours, tools;
    long worstGrowth = 0;
    bool allSucceeded = true;
    // The warm-up results are discarded and count toward neither the timings nor the memory
    // growth.
    runManager(base, work + "/ours");  // warm-up of both, page cache included
    runTools(base, work + "/tools");
    for (int i = 0; i < repetitions; ++i) {
        // alternate the order so neither side always follows the other
        Outcome a = (i % 2 == 0) ? runManager(base, work + "/ours") : runTools(base, work + "/tools");
        Outcome b = (i % 2 == 0) ? runTools(base, work + "/tools") : runManager(base, work + "/ours");
        const Outcome& mine = (i % 2 == 0) ? a : b;
        const Outcome& theirs = (i % 2 == 0) ? b : a;
        ours.push_back(mine.seconds);
        tools.push_back(theirs.seconds);
        // Only the timed repetitions count toward the worst growth.
        worstGrowth = std::max(worstGrowth, mine.peakGrowthKiB);
        allSucceeded = allSucceeded && mine.succeeded && theirs.succeeded;
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);

    report("AssetsManager update run", ours);
    report("curl -o + unzip -o -q", tools);
    double sumOurs = 0, sumTools = 0;
    for (double t : ours) sumOurs += t;
    for (double t : tools) sumTools += t;
    // Both vectors have the same count, so the ratio of the sums equals the ratio of the means.
    std::printf("ratio (mean)                 %.3f   (min) %.3f   target <= 1.2\n", sumOurs / sumTools,
                *std::min_element(ours.begin(), ours.end()) / *std::min_element(tools.begin(), tools.end()));
    std::printf("peak memory growth           %.2f MiB   target < 16 MiB\n", worstGrowth / 1024.0);
    std::printf("all runs succeeded           %s\n", allSucceeded ? "yes" : "NO");
    // The exit code reflects only success. The timing and memory targets are printed, not
    // enforced.
    return allSucceeded ? 0 : 1;
}
