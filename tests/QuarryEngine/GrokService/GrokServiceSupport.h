/*
 * Builds requests for the gateway tests and turns the fake's log and the peer's event file into
 * plain lists that can be compared. The pids found by agentStarts are what allGone waits on and
 * what requestsSeen filters by. The functions are inline so that several test files can include
 * them.
 */
#pragma once

#include <signal.h>

#include <boost/json.hpp>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "QuarryEngine/Grok/GrokCLIService.h"
#include "tests/QuarryEngine/GrokWarm/GrokWarmSupport.h"
#include "tests/support/FakeGrokService.h"

// What the gateway tests share besides the warm tests' helpers: requests, the agents fake-grok
// started and what the ACP peer saw.
namespace quarry::testing {

using namespace std::chrono_literals;

inline GrokAskRequest askRequest(std::string prompt, std::string contextId = "ctx-1",
                                 GrokCallKind kind = GrokCallKind::search) {
    GrokAskRequest r;
    r.prompt = std::move(prompt);
    r.contextId = std::move(contextId);
    r.model = "grok-build";
    r.callKind = kind;
    return r;
}

// Only preferWarm differs from askRequest; whether a cold run may step in stays at the request's
// default.
inline GrokAskRequest warmRequest(std::string prompt, std::string contextId = "ctx-1",
                                  GrokCallKind kind = GrokCallKind::search) {
    auto r = askRequest(std::move(prompt), std::move(contextId), kind);
    r.preferWarm = true;
    return r;
}

// The agents fake-grok started, in order: pid and argv.
struct AgentStart {
    pid_t pid;
    std::vector<std::string> argv;
};
inline std::vector<AgentStart> agentStarts(const FakeGrok& fake) {
    std::vector<AgentStart> out;
    auto entries = fake.entries();
    // The index is the entry's place in the whole log, as fake.argv expects, so entries of other
    // modes are skipped here and not filtered out beforehand.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].at("mode") == "agent")
            out.push_back({static_cast<pid_t>(entries[i].at("pid").as_int64()), fake.argv(i)});
    return out;
}

inline bool allGone(const std::vector<AgentStart>& agents) {
    bool gone = true;
    // waitGone stands before the `&&`, so each agent is waited for even after an earlier one has
    // failed. An empty list gives true.
    for (const auto& a : agents) gone = waitGone(a.pid) && gone;
    return gone;
}

// The requests the client sent one agent, as "id method".
inline std::vector<std::string> requestsSeen(const std::filesystem::path& file, pid_t pid) {
    std::vector<std::string> out;
    // The method's type is tested before it is read, because as_string throws on any other kind.
    // Id 1 with method `initialize` gives `1 initialize`.
    for (auto& e : peerEvents(file, "in"))
        if (e.at("pid").as_int64() == pid && e.at("method").is_string())
            out.push_back(std::to_string(e.at("id").as_int64()) + " " +
                          std::string(e.at("method").as_string()));
    return out;
}

inline std::string describeError(const std::optional<GrokStreamError>& error) {
    return error ? describe(*error) : "no error";
}

inline std::vector<std::string> permissionOutcomes(const std::filesystem::path& file) {
    std::vector<std::string> out;
    for (auto& e : peerEvents(file, "permission")) out.emplace_back(e.at("outcome").as_string());
    return out;
}

} // namespace quarry::testing
