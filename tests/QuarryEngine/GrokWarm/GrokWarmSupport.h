#pragma once

#include <signal.h>

#include <boost/json.hpp>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QuarryCore/Platform/ProcessVariables.h"
#include "QuarryEngine/Grok/ACPTransport.h"
#include "QuarryEngine/Grok/WarmGrokWorker.h"
#include "QuarryEngine/Platform/Subprocess.h"

// What the warm Grok tests share: the scripted ACP agent on the official SDK
// (tests/fakes/acp-peer) started as a Grok command, its event log, an in-memory transport, and
// a check that a process is gone.
namespace quarry {
inline void PrintTo(const ACPTurnEvent& e, std::ostream* os) {
    static const char* kinds[] = {"answer", "reasoning", "tool"};
    *os << kinds[static_cast<int>(e.kind)] << "(" << e.text << ")";
}
inline void PrintTo(const ACPError& e, std::ostream* os) {
    *os << e.description();
}
} // namespace quarry

namespace quarry::testing {

using namespace std::chrono_literals;

inline const std::filesystem::path kPeerDir =
    std::filesystem::path(QUARRY_SOURCE_DIR) / "tests" / "fakes" / "acp-peer";

// True once `pid` names no process (ours are reaped, so no zombie is left either).
inline bool processGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

inline bool waitGone(pid_t pid, std::chrono::milliseconds within = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!processGone(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A "grok" in `folder` that runs the SDK peer with the arguments it was given.
inline std::string writePeerCommand(const std::filesystem::path& folder) {
    const char* path = quarry::ProcessVariables::find("PATH");
    auto node = Subprocess::findExecutable("node", path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::filesystem::create_directories(folder);
    const auto script = folder / "grok";
    std::ofstream(script) << "#!/bin/sh\necho $$ >> '" << (folder / "pids").string() << "'\nexec '"
                          << (node ? node->string() : "node") << "' '"
                          << (kPeerDir / "peer.mjs").string() << "' \"$@\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.string();
}

// The pids of the agents a command of writePeerCommand() started, in order.
inline std::vector<pid_t> launchedPids(const std::filesystem::path& folder) {
    std::vector<pid_t> pids;
    std::ifstream in(folder / "pids");
    long pid;
    while (in >> pid) pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

// The peer's event log, one JSON object a line.
inline std::vector<boost::json::object> readPeerLog(const std::filesystem::path& file) {
    std::vector<boost::json::object> events;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        boost::system::error_code ec;
        auto value = boost::json::parse(line, ec);
        if (!ec && value.is_object()) events.push_back(value.as_object());
    }
    return events;
}

inline std::vector<boost::json::object> peerEvents(const std::filesystem::path& file,
                                                   std::string_view kind) {
    std::vector<boost::json::object> found;
    for (auto& e : readPeerLog(file))
        if (e.contains("event") && e.at("event") == boost::json::string_view(kind))
            found.push_back(e);
    return found;
}

// A transport whose agent is the test: lines sent are recorded (and may be answered by a
// responder), lines to deliver are pushed by hand.
class MemoryTransport final : public ACPTransport {
public:
    using Responder = std::function<void(const boost::json::object& message, MemoryTransport&)>;

    explicit MemoryTransport(Responder responder = {}) : responder_(std::move(responder)) {}

    void send(std::string_view line) override {
        {
            std::lock_guard lock(mutex_);
            sent_.emplace_back(line);
        }
        changed_.notify_all();
        if (!responder_) return;
        boost::system::error_code ec;
        auto value = boost::json::parse(line, ec);
        if (!ec && value.is_object()) responder_(value.as_object(), *this);
    }
    std::shared_ptr<ACPLineChannel> inboundLines() override { return inbound_; }
    void terminate() override {
        {
            std::lock_guard lock(mutex_);
            ++terminations_;
        }
        inbound_->close();
    }
    bool waitUntilEnded(std::chrono::milliseconds) override { return true; }

    void deliver(std::string line) { inbound_->push(std::move(line)); }
    // The agent goes away.
    void hangUp() { inbound_->close(); }

    std::vector<std::string> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    int terminations() const {
        std::lock_guard lock(mutex_);
        return terminations_;
    }
    // Waits until `count` lines have been sent; false at the deadline.
    bool waitForSent(std::size_t count, std::chrono::milliseconds within = 5000ms) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, within, [&] { return sent_.size() >= count; });
    }

    // Answers "initialize" and "session/new" (with "sess-1", "sess-2", ...).
    static Responder
    handshake(std::function<void(const boost::json::object&, MemoryTransport&)> otherwise = {}) {
        auto sessions = std::make_shared<int>(0);
        return [sessions, otherwise](const boost::json::object& m, MemoryTransport& t) {
            const auto* method = m.if_contains("method");
            if (method && *method == "initialize") {
                t.deliver(R"({"jsonrpc":"2.0","id":)" + boost::json::serialize(m.at("id")) +
                          R"(,"result":{"protocolVersion":1}})");
            } else if (method && *method == "session/new") {
                t.deliver(R"({"jsonrpc":"2.0","id":)" + boost::json::serialize(m.at("id")) +
                          R"(,"result":{"sessionId":"sess-)" + std::to_string(++*sessions) +
                          "\"}}");
            } else if (otherwise) {
                otherwise(m, t);
            }
        };
    }

    // Answers every prompt with one answer piece "ok" and the end of the turn.
    static Responder answering() {
        return handshake([](const boost::json::object& m, MemoryTransport& t) {
            const auto* method = m.if_contains("method");
            if (!method || *method != "session/prompt") return;
            t.deliver(
                R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s",)"
                R"("update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"ok"}}}})");
            t.deliver(R"({"jsonrpc":"2.0","id":)" + boost::json::serialize(m.at("id")) +
                      R"(,"result":{"stopReason":"end_turn"}})");
        });
    }

private:
    Responder responder_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> sent_;
    int terminations_ = 0;
    std::shared_ptr<ACPLineChannel> inbound_ = std::make_shared<ACPLineChannel>();
};

// The ids and methods of the lines sent, in order ("1 initialize", "3 session/prompt", ...).
inline std::vector<std::string> sentRequests(const MemoryTransport& transport) {
    std::vector<std::string> out;
    for (const auto& line : transport.sent()) {
        auto value = boost::json::parse(line);
        const auto& m = value.as_object();
        if (m.contains("method"))
            out.push_back(std::to_string(m.at("id").as_int64()) + " " +
                          std::string(m.at("method").as_string()));
    }
    return out;
}

} // namespace quarry::testing
