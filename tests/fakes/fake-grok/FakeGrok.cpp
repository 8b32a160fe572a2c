// A stand-in for the user's Grok CLI: it answers the command lines the product sends (version,
// smoke test, one-shot calls with streaming-json output and resume, sign-in) as a scenario file
// says, and logs what it was given so that a test can check argv, folder, input and environment.
//
// Environment:
//   FAKE_GROK_SCENARIO  JSON scenario (absent: a signed-in CLI with default answers)
//   FAKE_GROK_LOG       file that gets one JSON line per start
//   FAKE_GROK_LOG_ENV   comma-separated names of variables to log
//   FAKE_GROK_STATE     JSON state kept between starts (sign-in, sessions)
//   FAKE_GROK_ACP_PEER  script run by node for `agent --model M [--always-approve] stdio`
//                       (the start is logged with mode "agent"; the peer reads ACP_PEER_*)
//
// Scenario keys: "signedIn" (bool), "knownSessions" (list), and one answer per mode: "version",
// "smoke", "call", "resume", "login". An answer holds any of "stdout", "stdoutHex", "stderr",
// "exitCode", "sleepMs", "ignoreTerm", "holdOutputMs" (a grandchild keeps standard output open
// that long); a call answer also "chunks" (text events) and "sessionId" (with "sessionNested"
// to put it one level down).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "QuarryCore/Platform/ProcessVariables.h"

namespace json = boost::json;

namespace {

std::string env(const char* name) {
    const char* v = quarry::ProcessVariables::find(name);
    return v ? v : "";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

json::object readObject(const std::string& path) {
    if (path.empty()) return {};
    boost::system::error_code ec;
    auto v = json::parse(readFile(path), ec);
    return (!ec && v.is_object()) ? v.as_object() : json::object{};
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Standard input is read to its end, but a stream still open after two quiet seconds is logged
// as such instead of hanging: that is a child that was handed its parent's own input.
std::pair<std::string, bool> readInput() {
    std::string bytes;
    if (::isatty(0)) return {bytes, true};
    char buffer[65536];
    for (;;) {
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return {bytes, true};
        ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {bytes, false};
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string fromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

std::string text(const json::object& o, const char* key, std::string fallback = "") {
    auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->as_string()) : fallback;
}
std::int64_t number(const json::object& o, const char* key, std::int64_t fallback = 0) {
    auto* v = o.if_contains(key);
    return v && v->is_int64() ? v->as_int64() : fallback;
}
bool flag(const json::object& o, const char* key, bool fallback = false) {
    auto* v = o.if_contains(key);
    return v && v->is_bool() ? v->as_bool() : fallback;
}

struct State {
    std::string path;
    json::object value;
    // Read afresh, changed and put back whole under a lock, as several calls at once each keep
    // the sessions they opened.
    template <class Change> void update(Change change) {
        if (path.empty()) return change(value);
        const int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock >= 0) ::flock(lock, LOCK_EX);
        value = readObject(path);
        change(value);
        const std::string temporary = path + ".new-" + std::to_string(::getpid());
        std::ofstream(temporary, std::ios::trunc) << json::serialize(value);
        std::filesystem::rename(temporary, path);
        if (lock >= 0) ::close(lock);
    }
};

void appendLog(const json::object& line) {
    auto path = env("FAKE_GROK_LOG");
    if (path.empty()) return;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ::flock(fd, LOCK_EX);
    writeAll(fd, json::serialize(line) + "\n");
    ::close(fd);
}

// Writes the answer's streams, then lingers and exits as it says.
[[noreturn]] void answer(const json::object& reply, const std::string& defaultOut,
                         json::object& log) {
    if (flag(reply, "ignoreTerm")) ::signal(SIGTERM, SIG_IGN);
    if (auto hold = number(reply, "holdOutputMs"); hold > 0) {
        pid_t holder = ::fork();
        if (holder == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(hold));
            ::_exit(0);
        }
        log["holderPid"] = holder;
    }
    appendLog(log);
    std::string out = reply.contains("stdoutHex") ? fromHex(text(reply, "stdoutHex"))
                                                  : text(reply, "stdout", defaultOut);
    writeAll(1, out);
    writeAll(2, text(reply, "stderr"));
    if (auto sleep = number(reply, "sleepMs"); sleep > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(sleep));
    ::_exit(static_cast<int>(number(reply, "exitCode")));
}

std::string streamLine(json::object o) {
    return json::serialize(o) + "\n";
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto scenario = readObject(env("FAKE_GROK_SCENARIO"));
    State state{env("FAKE_GROK_STATE"), readObject(env("FAKE_GROK_STATE"))};
    bool signedIn = state.value.contains("signedIn") ? flag(state.value, "signedIn")
                                                     : flag(scenario, "signedIn", true);

    json::object log;
    json::array argvLog;
    for (auto& a : args) argvLog.emplace_back(a);
    log["argv"] = argvLog;
    log["cwd"] = std::filesystem::current_path().string();
    log["pid"] = ::getpid();
    log["ppid"] = ::getppid();
    json::object envLog;
    std::string names = env("FAKE_GROK_LOG_ENV");
    for (std::size_t start = 0; start < names.size();) {
        auto end = names.find(',', start);
        if (end == std::string::npos) end = names.size();
        auto name = names.substr(start, end - start);
        if (!name.empty()) {
            const char* v = quarry::ProcessVariables::find(name.c_str());
            envLog[name] = v ? json::value(v) : json::value(nullptr);
        }
        start = end + 1;
    }
    log["env"] = envLog;

    // The agent mode is the scripted ACP peer, in the same process (the logged pid is the
    // agent's): "agent --model M [--always-approve] stdio", nothing else.
    if (!args.empty() && args[0] == "agent") {
        log["mode"] = "agent";
        bool shaped = (args.size() == 4 || (args.size() == 5 && args[3] == "--always-approve")) &&
                      args[1] == "--model" && args.back() == "stdio";
        if (!shaped) {
            log["mode"] = "unknown";
            appendLog(log);
            writeAll(2, "error: unexpected arguments\n");
            return 2;
        }
        appendLog(log);
        auto peer = env("FAKE_GROK_ACP_PEER");
        if (peer.empty()) peer = FAKE_GROK_DEFAULT_PEER;
        std::vector<char*> exec{const_cast<char*>("node"), peer.data()};
        for (int i = 1; i < argc; ++i) exec.push_back(argv[i]);
        exec.push_back(nullptr);
        ::execvp("node", exec.data());
        return 127;
    }

    auto option = [&](std::string_view name) -> std::optional<std::string> {
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == name) return args[i + 1];
        return std::nullopt;
    };
    auto replyFor = [&](const char* mode) {
        log["mode"] = mode;
        auto* v = scenario.if_contains(mode);
        return v && v->is_object() ? v->as_object() : json::object{};
    };

    if (args.size() == 1 && args[0] == "--version")
        answer(replyFor("version"), "\n  grok 0.1.0-fake  \n", log);

    if (args.empty() || (args.size() == 1 && args[0] == "login")) {
        state.update([](json::object& v) { v["signedIn"] = true; });
        answer(replyFor("login"), "", log);
    }

    auto [input, inputOpen] = readInput();
    log["stdin"] = input;
    log["stdinLeftOpen"] = inputOpen;

    auto format = option("--output-format");
    if (format == "plain") {
        auto reply = replyFor("smoke");
        if (!signedIn && reply.empty()) {
            reply["stderr"] = "ERROR: NOT AUTHENTICATED. Run grok login.\n";
            reply["exitCode"] = 1;
        }
        answer(reply, "QUARRY_READY\n", log);
    }

    if (format == "streaming-json") {
        auto resume = option("--resume");
        auto reply = replyFor(resume ? "resume" : "call");
        if (!signedIn && reply.empty()) {
            reply["stderr"] = "Error: not authenticated\n";
            reply["exitCode"] = 1;
            answer(reply, "", log);
        }
        json::array known;
        if (auto* k = state.value.if_contains("sessions"); k && k->is_array())
            known = k->as_array();
        if (auto* k = scenario.if_contains("knownSessions"); k && k->is_array())
            for (auto& s : k->as_array()) known.push_back(s);
        std::string session;
        if (resume) {
            bool found = false;
            for (auto& s : known) found = found || (s.is_string() && s.as_string() == *resume);
            if (!found && !reply.contains("stdout")) {
                reply["stderr"] = "Error: session not found\n";
                reply["exitCode"] = 1;
                answer(reply, "", log);
            }
            session = *resume;
        } else {
            state.update([&](json::object& v) {
                const auto counter = number(v, "counter") + 1;
                v["counter"] = counter;
                session = text(reply, "sessionId", "S-" + std::to_string(counter));
                json::array sessions;
                if (auto* k = v.if_contains("sessions"); k && k->is_array())
                    sessions = k->as_array();
                sessions.emplace_back(session);
                v["sessions"] = std::move(sessions);
            });
        }
        std::string out;
        json::array chunks;
        if (auto* c = reply.if_contains("chunks"); c && c->is_array())
            chunks = c->as_array();
        else
            chunks = {"Hel", "lo"};
        for (auto& c : chunks) out += streamLine({{"type", "text"}, {"data", c}});
        if (flag(reply, "sessionNested"))
            out +=
                streamLine({{"type", "meta"}, {"session", json::object{{"sessionId", session}}}});
        else
            out += streamLine({{"type", "meta"}, {"sessionId", session}});
        answer(reply, out, log);
    }

    log["mode"] = "unknown";
    appendLog(log);
    writeAll(2, "error: unexpected arguments\n");
    return 2;
}
