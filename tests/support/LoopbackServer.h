#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace quarry::testing {

// A cpp-httplib server on 127.0.0.1 with an ephemeral port, serving on its own thread from
// construction to destruction. Register routes on server() before start().
class LoopbackServer {
public:
    LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *server_; }

    void start() {
        {
            std::lock_guard lock(holdMutex_);
            stopping_ = false;
        }
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!server_->is_running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                stop();
                throw std::runtime_error("the loopback server did not start listening");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void stop() {
        {
            std::lock_guard lock(holdMutex_);
            stopping_ = true;
        }
        held_.notify_all();
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }
    // Holds an answer back for `delay` (to run a client into its time-out, or to keep a call in
    // flight), until releaseHeld(), or until the server stops: the stop waits for every answer
    // under way, and a client that gave up long ago must not keep the test waiting. False when
    // cut short by the stop, so that no late answer is sent as if on time.
    bool hold(std::chrono::milliseconds delay) {
        std::unique_lock lock(holdMutex_);
        held_.wait_for(lock, delay, [this] { return stopping_ || released_; });
        return !stopping_;
    }
    // Lets every answer held back go out at once, and those held from now on too.
    void releaseHeld() {
        {
            std::lock_guard lock(holdMutex_);
            released_ = true;
        }
        held_.notify_all();
    }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex holdMutex_;
    std::condition_variable held_;
    bool stopping_ = false;
    bool released_ = false;
};

} // namespace quarry::testing
