#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Platform/ProcessVariables.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/support/TestLogFolder.h"

// Real helper processes for tests, without extra executables: the test binary starts itself
// with QUARRY_TEST_HELPER naming a helper, and that helper runs instead of the tests.
//
//   QY_TEST_HELPER(holdLock) { ...; return 0; }     // args() gives the helper's arguments
//   auto child = quarry::testing::helper("holdLock", {"a", "b"});
namespace quarry::testing {

inline std::string selfExecutable() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The helper's own arguments (after the program name).
inline std::vector<std::string> helperArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return args;
}

// Options that start the named helper of this test binary in a child process.
inline Subprocess::Options helper(std::string_view name, std::vector<std::string> arguments = {}) {
    Subprocess::Options options;
    options.executable = selfExecutable();
    options.arguments = std::move(arguments);
    auto env = Subprocess::currentEnvironment();
    env["QUARRY_TEST_HELPER"] = std::string(name);
    // The shard this program runs is not the helper's.
    env.erase("GTEST_TOTAL_SHARDS");
    env.erase("GTEST_SHARD_INDEX");
    // Whatever the helper writes under its home or support folder stays in the test program's
    // own folder, never in the home of whoever runs the tests.
    if (const auto* home = TestLogFolder::current()) {
        env["HOME"] = home->home().string();
        env["QUARRY_HOME"] = home->root().string();
        env.erase("XDG_DATA_HOME");
        env.erase("XDG_CONFIG_HOME");
    }
    options.environment = std::move(env);
    return options;
}

// The same helper started in exactly `environment` (a temporary home's programEnvironment()),
// not in this process's.
inline Subprocess::Options helper(std::string_view name, std::vector<std::string> arguments,
                                  const QuarryEnvironment& environment) {
    auto options = helper(name, std::move(arguments));
    auto env = environment.variables();
    options.environment = std::map<std::string, std::string>(env.begin(), env.end());
    (*options.environment)["QUARRY_TEST_HELPER"] = std::string(name);
    return options;
}

// One line a child writes to a non-blocking pipe, without its newline; what arrived by the
// deadline or the end of the stream when no whole line did.
inline std::string readLine(int fd, std::chrono::seconds within = std::chrono::seconds(30)) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n') return line;
            line += c;
        } else if (n == 0) {
            return line;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return line;
}

inline int runHelperIfAsked(const char* name, int (*body)(const std::vector<std::string>&)) {
    // Folders share one test program, so a second helper of the same name would silently
    // run in place of the first.
    static std::set<std::string> registered;
    if (!registered.insert(name).second) {
        std::fprintf(stderr, "two test helpers are named \"%s\"\n", name);
        std::abort();
    }
    const char* asked = quarry::ProcessVariables::find("QUARRY_TEST_HELPER");
    if (asked && std::string_view(asked) == name) std::exit(body(helperArguments()));
    return 0;
}

} // namespace quarry::testing

#define QY_TEST_HELPER(name)                                                                       \
    static int qyHelper_##name(const std::vector<std::string>& args);                              \
    [[maybe_unused]] static const int qyHelperRegistered_##name =                                  \
        ::quarry::testing::runHelperIfAsked(#name, &qyHelper_##name);                              \
    static int qyHelper_##name([[maybe_unused]] const std::vector<std::string>& args)
