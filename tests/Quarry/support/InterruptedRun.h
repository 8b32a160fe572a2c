#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <boost/json.hpp>

#include "QuarryEngine/Platform/FileLock.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/support/FakeGrok.h"

// What a run stopped in the middle leaves behind, for the tests that stop the app or its pass.
namespace quarry::testing {

// Gone, or a zombie that only its new parent has still to reap.
inline bool processGone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// "pid name" of each process in the group.
inline std::vector<std::string> groupMembers(pid_t group) {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto pid = it->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(it->path() / "stat");
        std::string line;
        std::getline(in, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long parent = 0, pgrp = 0;
        rest >> state >> parent >> pgrp;
        if (pgrp == group && state != "Z")
            out.push_back(pid + " " + line.substr(line.find('(') + 1, close - line.find('(') - 1));
    }
    return out;
}

// True once the fake Grok has started an agent (within a minute).
inline bool waitForAgent(const FakeGrok& fake) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!fake.agentPids().empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Every Grok process started: the fake's own and the agents' (from the peer's log).
inline std::set<pid_t> grokProcesses(const FakeGrok& fake, const std::filesystem::path& peerLog) {
    std::set<pid_t> pids;
    for (const auto& entry : fake.entries()) pids.insert(entry.at("pid").to_number<pid_t>());
    std::ifstream in(peerLog);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) pids.insert(boost::json::parse(line).at("pid").to_number<pid_t>());
    return pids;
}

// The monitor's latest run as stored.
inline std::optional<MonitorRun> latestRun(const std::filesystem::path& root,
                                           const std::string& monitorId) {
    LeadStore store(root, LeadStore::PreRewriteHook{});
    std::optional<MonitorRun> latest;
    for (auto& run : store.runs(monitorId))
        if (!latest || latest->startedAt < run.startedAt) latest = run;
    return latest;
}

// No run holds its lock file any more.
inline bool noRunLockHeld(const std::filesystem::path& root) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root / "RunLocks", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!FileLock::tryAcquire(it->path()).ok()) return false;
    }
    return true;
}

} // namespace quarry::testing
