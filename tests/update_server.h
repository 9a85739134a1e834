/*
 * Runs an httplib server on a free loopback port in a background thread, serving version text,
 * package bytes and several faulty transfers. One mutex guards the version and package strings and
 * the two flags gateOpen_ and stopping_. One condition variable wakes the held and stalled
 * handlers when openGate or the destructor changes those flags. The constructor returns only after
 * a probe request succeeds or its attempts run out. The destructor releases any blocked handler
 * before stopping the server and joining its thread.
 */
#pragma once

// A real HTTP server on 127.0.0.1 for the update tests, with the answers a run can meet.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"

class UpdateServer {
public:
    // Length of the one long response header line that "/longheader" sends, line end included.
    static constexpr size_t kLongHeaderLineSize = 3000;

    UpdateServer() {
        server_.set_keep_alive_timeout(1);
        server_.Get("/version", [this](const httplib::Request&, httplib::Response& res) {
            ++versionRequests;
            // version() copies the text under the lock, so a setVersion call from the test thread
            // cannot race this worker thread.
            res.set_content(version(), "text/plain");
        });
        server_.Get("/package.zip", [this](const httplib::Request&, httplib::Response& res) {
            ++packageRequests;
            res.set_content(package(), "application/zip");
        });
        // Answers only once the test opens the gate, so a run stays in progress meanwhile.
        server_.Get("/held/package.zip", [this](const httplib::Request&, httplib::Response& res) {
            ++packageRequests;
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate covers an openGate call made before the wait and any spurious wakeup.
            // After 30 seconds the handler answers even with the gate still shut.
            changed_.wait_for(lock, std::chrono::seconds(30), [this] { return gateOpen_ || stopping_; });
            // package_ is read directly because the lock is already held here; calling package()
            // would lock the non-recursive mutex a second time and deadlock.
            res.set_content(package_, "application/zip");
        });
        server_.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            // Any status in the path is echoed: "/status/404" answers 404 with the body "error
            // page 404".
            const int status = std::stoi(req.matches[1]);
            res.status = status;
            // Only a 302 gets a Location, pointing at /version so a followed redirect reaches a
            // real answer.
            if (status == 302) res.set_header("Location", "/version");
            res.set_content("error page " + std::to_string(status), "text/plain");
        });
        server_.Get("/chunked/package.zip", [this](const httplib::Request&, httplib::Response& res) {
            ++packageRequests;
            // The provider runs after the handler has returned, so it shares ownership of a copy
            // of the package taken when the request arrived.
            auto body = std::make_shared<std::string>(package());
            res.set_chunked_content_provider("application/zip", [body](size_t offset, httplib::DataSink& sink) {
                if (offset < body->size()) {
                    // At most 1000 bytes per call: a 2500-byte package goes out as 1000, 1000 and
                    // 500, and the call at offset 2500 ends the stream.
                    sink.write(body->data() + offset, std::min<size_t>(1000, body->size() - offset));
                } else {
                    sink.done();
                }
                // Returning true keeps the transfer alive; false would abort it.
                return true;
            });
        });
        // Neither a length nor chunks: the closed connection ends the body.
        server_.Get("/unsized/package.zip", [this](const httplib::Request&, httplib::Response& res) {
            ++packageRequests;
            auto body = std::make_shared<std::string>(package());
            res.set_content_provider("application/zip", [body](size_t offset, httplib::DataSink& sink) {
                if (offset < body->size()) {
                    // The rest of the body goes out in one write, and the next call, at offset
                    // equal to the size, ends it.
                    sink.write(body->data() + offset, body->size() - offset);
                } else {
                    sink.done();
                }
                return true;
            });
        });
        server_.Get("/longheader", [this](const httplib::Request&, httplib::Response& res) {
            // "X-Long: " + value + "\r\n"
            res.set_header("X-Long", std::string(kLongHeaderLineSize - 10, 'h'));
            res.set_content(version(), "text/plain");
        });
        // Promises 100000 bytes, sends 10000, then drops the connection.
        server_.Get("/cut/package.zip", [](const httplib::Request&, httplib::Response& res) {
            // Unlike the other package routes, this one and /stall leave packageRequests
            // unchanged.
            res.set_content_provider(100000, "application/zip", [](size_t, size_t, httplib::DataSink& sink) {
                std::string part(10000, 'p');
                sink.write(part.data(), part.size());
                return false;
            });
        });
        // Sends 100 bytes, then nothing until the server stops.
        server_.Get("/stall/package.zip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "application/zip", [this](size_t, size_t, httplib::DataSink& sink) {
                std::string part(100, 's');
                sink.write(part.data(), part.size());
                std::unique_lock<std::mutex> lock(mutex_);
                // Only stopping_ ends this wait, so openGate does not release it. Without the
                // destructor's notify, shutdown would sit out the 60 seconds.
                changed_.wait_for(lock, std::chrono::seconds(60), [this] { return stopping_; });
                return false;
            });
        });
        // port_ is set before the listening thread starts, so url() never sees it change
        // afterwards.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Ready once it has answered: its worker threads exist from then on.
        httplib::Client client("127.0.0.1", port_);
        // Up to 1000 probes, 5 ms apart. /status/204 touches neither counter, so the probe leaves
        // both at zero for the tests.
        for (int attempt = 0; attempt < 1000 && !client.Get("/status/204"); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    ~UpdateServer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the lock before notifying, so a handler checking its predicate cannot miss
            // the change.
            stopping_ = true;
        }
        changed_.notify_all();
        // The waiting handlers were released first, so the listener thread can finish and join
        // does not wait out their timeouts.
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    void setVersion(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        version_ = text;
    }
    void setPackage(const std::string& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A held request reads package_ only after its wait, so bytes set before openGate are the
        // ones it sends.
        package_ = bytes;
    }
    void openGate() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Nothing closes the gate again, so every later held request answers at once.
            gateOpen_ = true;
        }
        changed_.notify_all();
    }

    // A URL on a port where nobody listens.
    static std::string unreachableUrl(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(testsupport::closedPort()) + path;
    }

    // Incremented on the server's worker threads, hence atomic. A held request is counted on
    // arrival, before it waits.
    std::atomic<int> versionRequests{0};
    std::atomic<int> packageRequests{0};

private:
    std::string version() {
        std::lock_guard<std::mutex> lock(mutex_);
        return version_;
    }
    std::string package() {
        std::lock_guard<std::mutex> lock(mutex_);
        return package_;
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string version_;
    std::string package_;
    bool gateOpen_ = false;
    bool stopping_ = false;
};
