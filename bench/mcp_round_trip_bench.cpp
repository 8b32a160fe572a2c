// What an agent host waits for on each exchange with `quarryctl mcp`, next to the same exchange
// with the smallest server the official MCP TypeScript SDK makes (bench/mcp-reference), both
// started as child processes over pipes and spoken to in newline-delimited JSON. The reference
// answers with the very bytes quarryctl answered, so it does no work of its own: the ratio is
// what the SDK's server loop costs against ours, store read included on our side. Two support
// folders: one of three monitors, and the large store of LargeLeadStore.h read unchanged call
// after call.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include "QuarryCore/Platform/ProcessVariables.h"
#include "bench/LargeLeadStore.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One server as a host runs it: its standard input and output are pipes, its errors go nowhere.
class Peer {
public:
    // Makes one pipe for each direction, starts the program on the child's ends and keeps the
    // other two: in[1] to write requests, out[0] to read answers. Throws if a pipe or the start
    // fails.
    Peer(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int in[2], out[2];
        // Close-on-exec keeps these descriptors out of servers started later. If another child
        // held a copy of in[1], closing ours would not give this server its end of input.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copies made by dup2 do not carry the close-on-exec flag, so descriptors 0 and 1
        // survive into the program while the originals close.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The call wants null-terminated arrays of mutable pointers. They point into argv and env,
        // which outlive the call.
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // Returns an error number instead of setting errno. It does not search PATH, so argv[0]
        // has to be a path, which is why node and cat are looked up beforehand.
        const int spawned =
            ::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
        // The child's ends are closed next. If this process kept out[1] open, a read would never
        // report end of file after the server exits.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error("could not start " + argv[0]);
        }
    }
    // A copy would close the same descriptors and wait for the same process a second time.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // End of input ends both servers; one that lingers is killed. Always reaped.
    ~Peer() {
        ::close(input_);
        if (pid_ > 0) {
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            // With WNOHANG the result is 0 only while the child still runs; its pid or an error
            // ends the loop. The check repeats every 5 ms for up to 5 seconds before the kill.
            while (::waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(5ms);
            }
        }
        ::close(output_);
    }

    // The newline ends the message, so the line itself must not contain one. Serialized JSON
    // escapes line breaks within strings and meets this.
    void send(const std::string& line) {
        std::string bytes = line + "\n";
        std::size_t done = 0;
        // A pipe may take only part of the bytes, so the rest is written from where the last call
        // stopped.
        while (done < bytes.size()) {
            ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // Reached for a server that has gone only because main ignores SIGPIPE; otherwise the
            // signal would end the benchmark here.
            if (n <= 0) throw std::runtime_error("the server stopped reading");
            done += static_cast<std::size_t>(n);
        }
    }

    // The next line the server writes, within 10 seconds.
    std::string receive() {
        // One deadline for the whole line, so a server that sends it in small pieces gets no extra
        // time.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            // Looks at kept bytes before reading, since one read can bring more than a line. From
            // "a\nb" it returns "a" and leaves "b" for the next call.
            if (auto lf = buffer_.find('\n'); lf != std::string::npos) {
                std::string line = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Also keeps a negative timeout from poll, which would take it as waiting without
            // limit.
            if (left.count() <= 0) throw std::runtime_error("no answer within 10 s");
            pollfd p{output_, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            // A timeout goes back to the deadline check above, which decides whether to give up.
            if (ready <= 0) continue;
            char chunk[65536];
            ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            // Zero bytes means end of file: the server has exited or closed its output, and no
            // full line is waiting.
            if (n <= 0) throw std::runtime_error("the server closed its output");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Pairs an answer with its request by order alone and does not compare ids. Each call must
    // therefore get exactly one line back, and a message without an answer has to go through send.
    std::string exchange(const std::string& line) {
        send(line);
        return receive();
    }

    // The processor time the server has used so far, all its threads together.
    double cpuSeconds() const {
        // Linux's one-line process summary. If it can't be read, the text is empty and the result
        // is 0.
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The program name stands in parentheses and may itself hold spaces or parentheses, so
        // counting starts after the last one.
        auto close = text.rfind(')');
        if (close == std::string::npos) return 0;
        // Skips the parenthesis and the space after it, so the first word read is field 3.
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double user = 0, system = 0;
        // After the name: state is field 3; user and system time are fields 14 and 15.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) user = std::stod(field);
            if (i == 15) system = std::stod(field);
        }
        // The fields count clock ticks: 25 ticks at 100 a second are 0.25 s. Such coarse steps
        // mean something only over many exchanges, so callers take the difference across a whole
        // run.
        return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    // Bytes read past the last line returned, kept for the next receive.
    std::string buffer_;
};

std::string request(std::int64_t id, const char* method, boost::json::object params) {
    return boost::json::serialize(boost::json::object{
        {"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
}

std::string initializeRequest(std::int64_t id) {
    return request(id, "initialize",
                   {{"protocolVersion", "2024-11-05"},
                    {"capabilities", boost::json::object{}},
                    {"clientInfo", {{"name", "bench"}, {"version", "1"}}}});
}

std::string listRequest(std::int64_t id) {
    return request(id, "tools/list", {});
}

std::string callRequest(std::int64_t id, const char* tool, boost::json::object arguments) {
    return request(id, "tools/call", {{"name", tool}, {"arguments", std::move(arguments)}});
}

// Names the second of the three monitors that World creates.
std::string monitorGetRequest(std::int64_t id) {
    return callRequest(id, "monitor_get", {{"id", "bench-monitor-2"}});
}

boost::json::value resultOf(const std::string& line) {
    auto reply = boost::json::parse(line).as_object();
    // A protocol error has no result and throws here. A tool that fails still answers with a
    // result marked isError, so callers that care test for that themselves.
    if (!reply.contains("result")) throw std::runtime_error("no result in " + line);
    return reply.at("result");
}

std::string nodeProgram() {
    const char* path = quarry::ProcessVariables::find("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // Tries each PATH entry in order and takes the first that fits. For "a:b" the starts are 0 and
    // 2; the next, 4, is past the length of 3 and ends the loop.
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        fs::path candidate = fs::path(dirs.substr(start, end - start)) / "node";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    throw std::runtime_error("node is not on PATH");
}

std::string catProgram() {
    for (const char* candidate : {"/usr/bin/cat", "/bin/cat"})
        if (::access(candidate, X_OK) == 0) return candidate;
    throw std::runtime_error("cat is not installed");
}

// The environment both servers of one support folder run in.
std::vector<std::string> serverEnvironment(const fs::path& home) {
    // A home of its own inside the support folder keeps the user's real home directory out of the
    // measurement.
    fs::create_directories(home / "home");
    const char* path = quarry::ProcessVariables::find("PATH");
    // This is the child's whole environment: nothing else is inherited from the caller.
    return {"QUARRY_HOME=" + home.string(), "HOME=" + (home / "home").string(),
            std::string("PATH=") + (path ? path : "/usr/bin:/bin")};
}

// The reference server, answering tools/list and each named tool call with what quarryctl
// answered (written to `recorded` first).
std::unique_ptr<Peer> startReference(const fs::path& recorded, const boost::json::value& tools,
                                     const boost::json::object& calls,
                                     const std::vector<std::string>& env, std::int64_t& nextId) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // server that reads it starts.
    std::ofstream(recorded) << boost::json::serialize(
        boost::json::object{{"tools", tools}, {"calls", calls}});
    auto reference = std::make_unique<Peer>(
        std::vector<std::string>{nodeProgram(),
                                 std::string(QUARRY_SOURCE_DIR) + "/bench/mcp-reference/server.mjs",
                                 recorded.string()},
        env);
    // The result is dropped, but a refused handshake throws here and not in the middle of a
    // benchmark.
    resultOf(reference->exchange(initializeRequest(nextId++)));
    // A notification has no id and gets no answer; waiting for one would run into the 10 second
    // limit.
    reference->send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    return reference;
}

// Both servers over one throw-away support folder holding three monitors.
struct World {
    fs::path root;
    std::unique_ptr<Peer> ours;
    std::unique_ptr<Peer> reference;
    // `cat`, which echoes each line at once: the round trip of the pipes and the scheduler alone.
    std::unique_ptr<Peer> floor;
    // Shared by the three peers, so an id is never repeated towards any of them.
    std::int64_t nextId = 1;

    World() {
        // The trailing X's are replaced in place by mkdtemp, so the pattern has to be a writable
        // string.
        std::string pattern = (fs::temp_directory_path() / "quarry-mcp-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        const auto env = serverEnvironment(root);

        ours = std::make_unique<Peer>(std::vector<std::string>{QUARRYCTL_PATH, "mcp"}, env);
        resultOf(ours->exchange(initializeRequest(nextId++)));
        ours->send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        // Creates the monitors through the server itself, so the store holds what quarryctl
        // writes. The ids run from bench-monitor-1 to bench-monitor-3.
        for (int i = 1; i <= 3; ++i) {
            auto made =
                resultOf(ours->exchange(request(nextId++, "tools/call",
                                                {{"name", "monitor_create"},
                                                 {"arguments",
                                                  {{"id", "bench-monitor-" + std::to_string(i)},
                                                   {"name", "Designers " + std::to_string(i)},
                                                   {"find", "founders hiring product designers"},
                                                   {"schedule", "daily"}}}})));
            if (made.as_object().contains("isError"))
                throw std::runtime_error("monitor_create failed: " + boost::json::serialize(made));
        }
        auto tools = resultOf(ours->exchange(listRequest(nextId++))).as_object().at("tools");
        auto monitorGet = resultOf(ours->exchange(monitorGetRequest(nextId++)));
        // Stops the program if the tool count is not 24, so this number has to change together
        // with quarryctl's tool list.
        if (tools.as_array().size() != 24 || monitorGet.as_object().contains("isError"))
            throw std::runtime_error("unexpected answers from quarryctl");

        // Answers are recorded under the tool name, one for each. The large store needs a
        // reference of its own because monitor_get has a different answer there.
        reference = startReference(root / "recorded.json", tools, {{"monitor_get", monitorGet}},
                                   env, nextId);
        // The same exchange: the reference must answer what quarryctl answered.
        if (resultOf(reference->exchange(listRequest(nextId++))).as_object().at("tools") != tools)
            std::fprintf(stderr, "warning: the reference's tool list differs from ours\n");
        // A difference only warns, and the timings still run; it says that the two sides no longer
        // send the same content. Parsed values are compared, not bytes.
        if (resultOf(reference->exchange(monitorGetRequest(nextId++))) != monitorGet)
            std::fprintf(stderr, "warning: the reference's monitor_get answer differs from ours\n");
        floor = std::make_unique<Peer>(std::vector<std::string>{catProgram()}, env);
    }
    // The servers are ended before their folder is removed. The error code overload keeps a failed
    // removal from throwing out of a destructor.
    ~World() {
        ours.reset();
        reference.reset();
        floor.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// If construction throws, the static stays unbuilt and the exception reaches the caller; main
// makes the first call for that reason.
World& world() {
    static World w;
    return w;
}

// The whole inbox and the monitor list, asked with no arguments.
std::string leadInboxRequest(std::int64_t id) {
    return callRequest(id, "lead_inbox", {});
}
std::string monitorListRequest(std::int64_t id) {
    return callRequest(id, "monitor_get", {});
}

// Both servers over the large store (50 monitors, 50,000 caught posts, 10,000 leads), which no
// call changes: each read after the first answers from a file the server has seen.
struct LargeWorld {
    // Declared first, so the folder exists before the servers start and is released only after the
    // destructor body has ended them.
    quarry::bench::LargeLeadStoreFile store;
    std::unique_ptr<Peer> ours;
    std::unique_ptr<Peer> reference;
    std::int64_t nextId = 1;

    LargeWorld() {
        const auto env = serverEnvironment(store.root);
        ours = std::make_unique<Peer>(std::vector<std::string>{QUARRYCTL_PATH, "mcp"}, env);
        resultOf(ours->exchange(initializeRequest(nextId++)));
        ours->send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        auto tools = resultOf(ours->exchange(listRequest(nextId++))).as_object().at("tools");
        // These two reads supply the recorded answers and also let the server read the large store
        // once before any timing.
        auto inbox = resultOf(ours->exchange(leadInboxRequest(nextId++)));
        auto monitors = resultOf(ours->exchange(monitorListRequest(nextId++)));
        if (inbox.as_object().contains("isError") || monitors.as_object().contains("isError"))
            throw std::runtime_error("quarryctl could not read the large store");

        reference = startReference(store.root / "recorded.json", tools,
                                   {{"lead_inbox", inbox}, {"monitor_get", monitors}}, env, nextId);
        if (resultOf(reference->exchange(leadInboxRequest(nextId++))) != inbox)
            std::fprintf(stderr, "warning: the reference's lead_inbox answer differs from ours\n");
        if (resultOf(reference->exchange(monitorListRequest(nextId++))) != monitors)
            std::fprintf(stderr, "warning: the reference's monitor list differs from ours\n");
    }
    ~LargeWorld() {
        ours.reset();
        reference.reset();
    }
};

// Built by the first large benchmark that runs, so a filter that leaves them all out saves making
// the big store.
LargeWorld& largeWorld() {
    static LargeWorld w;
    return w;
}

// The server's own processor time per exchange, beside the round trip the host waits for.
void countServerTime(benchmark::State& state, const Peer& peer, double before) {
    // Processor time used since `before`, spread over the iterations: 0.5 s over 10,000 of them
    // gives 50 us. It must be called after the loop, when the iteration count is final.
    state.counters["serverCPUus"] = benchmark::Counter((peer.cpuSeconds() - before) * 1e6 /
                                                       static_cast<double>(state.iterations()));
}

void initializeAndList(benchmark::State& state, Peer& peer) {
    World& w = world();
    // Taken after the server has started, so its start-up and handshake are not charged to the
    // exchanges.
    const double before = peer.cpuSeconds();
    for (auto _ : state) {
        try {
            // Two exchanges make one iteration, which is why main takes the floor twice for this
            // benchmark. The handshake is repeated on the same running process.
            benchmark::DoNotOptimize(peer.exchange(initializeRequest(w.nextId++)));
            benchmark::DoNotOptimize(peer.exchange(listRequest(w.nextId++)));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            // The library does not leave a range-for loop by itself after an error, so the break
            // is needed.
            break;
        }
    }
    countServerTime(state, peer, before);
}

void monitorGet(benchmark::State& state, Peer& peer) {
    World& w = world();
    const double before = peer.cpuSeconds();
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(peer.exchange(monitorGetRequest(w.nextId++)));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    countServerTime(state, peer, before);
}

// The floor of any exchange: a ping, which neither server does anything for.
void ping(benchmark::State& state, Peer& peer) {
    World& w = world();
    const double before = peer.cpuSeconds();
    for (auto _ : state) {
        try {
            // The line that comes back is not parsed, so `cat` can stand in as a peer: its answer
            // is the request itself.
            benchmark::DoNotOptimize(peer.exchange(request(w.nextId++, "ping", {})));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    countServerTime(state, peer, before);
}

// One read of the large store, repeated; the rate is calls a second.
void largeRead(benchmark::State& state, bool oursSide, std::string (*make)(std::int64_t)) {
    // A pointer, so that the world can be built inside the try block. A failure there skips this
    // benchmark and lets the others go on.
    LargeWorld* w = nullptr;
    try {
        w = &largeWorld();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    Peer& peer = oursSide ? *w->ours : *w->reference;
    const double before = peer.cpuSeconds();
    for (auto _ : state) {
        try {
            // The function passed in builds the request, so both reads and both servers share this
            // one loop.
            benchmark::DoNotOptimize(peer.exchange(make(w->nextId++)));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    countServerTime(state, peer, before);
}

void PingOurs(benchmark::State& state) {
    ping(state, *world().ours);
}
void PingFloor(benchmark::State& state) {
    ping(state, *world().floor);
}
void PingReference(benchmark::State& state) {
    ping(state, *world().reference);
}
void InitializeAndListOurs(benchmark::State& state) {
    initializeAndList(state, *world().ours);
}
void InitializeAndListReference(benchmark::State& state) {
    initializeAndList(state, *world().reference);
}
void MonitorGetOurs(benchmark::State& state) {
    monitorGet(state, *world().ours);
}
void MonitorGetReference(benchmark::State& state) {
    monitorGet(state, *world().reference);
}

void LargeLeadInboxOurs(benchmark::State& state) {
    largeRead(state, true, leadInboxRequest);
}
void LargeLeadInboxReference(benchmark::State& state) {
    largeRead(state, false, leadInboxRequest);
}
void LargeMonitorListOurs(benchmark::State& state) {
    largeRead(state, true, monitorListRequest);
}
void LargeMonitorListReference(benchmark::State& state) {
    largeRead(state, false, monitorListRequest);
}

BENCHMARK(PingFloor)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(PingOurs)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(PingReference)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(InitializeAndListOurs)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(InitializeAndListReference)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(MonitorGetOurs)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(MonitorGetReference)->Unit(benchmark::kMicrosecond)->MinTime(2);
// This thread mostly waits for the server, so its own CPU time says little. Real time makes the
// calls-a-second rate follow the wait itself.
BENCHMARK(LargeLeadInboxOurs)->Unit(benchmark::kMicrosecond)->MinTime(2)->UseRealTime();
BENCHMARK(LargeLeadInboxReference)->Unit(benchmark::kMicrosecond)->MinTime(2)->UseRealTime();
BENCHMARK(LargeMonitorListOurs)->Unit(benchmark::kMicrosecond)->MinTime(2)->UseRealTime();
BENCHMARK(LargeMonitorListReference)->Unit(benchmark::kMicrosecond)->MinTime(2)->UseRealTime();

// Keeps each benchmark's real time per iteration for the ratios.
class RoundTripReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds;
    std::map<std::string, double> serverMicroseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        // Only plain runs without an error are kept, not aggregates such as a mean. A benchmark
        // that failed leaves no entry, and main then prints no line for it.
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
                // Total seconds over iterations, turned into nanoseconds; this does not depend on
                // the unit chosen at registration.
                nanoseconds[run.benchmark_name()] =
                    run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
                // Already a figure per iteration, since countServerTime divides before storing it.
                if (auto c = run.counters.find("serverCPUus"); c != run.counters.end())
                    serverMicroseconds[run.benchmark_name()] = c->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

// SIGPIPE is ignored before any server starts, so that writing to one that has exited fails with
// an error, which send turns into an exception.
int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    try {
        // Starts the small world's servers before the run, so a missing program ends with a
        // message and exit code 1, and start-up stays out of the timings.
        world();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mcp_round_trip_bench: %s\n", e.what());
        return 1;
    }
    RoundTripReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Returns the first figure whose name begins with the prefix, or 0 if there is none. A prefix
    // is needed because the library extends names with settings: "PingOurs" has to find
    // "PingOurs/min_time:2.000".
    auto find = [&](const std::map<std::string, double>& figures,
                    const std::string& prefix) -> double {
        for (const auto& [name, value] : figures)
            if (name.rfind(prefix, 0) == 0) return value;
        return 0;
    };
    std::printf("\n");
    // What no server can go below here; the ratios above it are those of each server's own work.
    const double floorNs = find(reporter.nanoseconds, "PingFloor");
    if (floorNs > 0) std::printf("  %-18s round trip: cat   %8.1f us\n", "Floor", floorNs / 1e3);
    for (const char* exchange : {"Ping", "InitializeAndList", "MonitorGet"}) {
        const std::string ours = std::string(exchange) + "Ours";
        const std::string reference = std::string(exchange) + "Reference";
        const double oursNs = find(reporter.nanoseconds, ours);
        const double referenceNs = find(reporter.nanoseconds, reference);
        if (oursNs > 0 && referenceNs > 0)
            std::printf("  %-18s round trip: ours %8.1f us  SDK %8.1f us  SDK/ours %6.2fx "
                        "%s\n",
                        exchange, oursNs / 1e3, referenceNs / 1e3, referenceNs / oursNs,
                        "(aim: at least 5x)");
        // Initialize and list are two exchanges.
        const double floors = floorNs * (std::string(exchange) == "InitializeAndList" ? 2 : 1);
        // Takes the pipe and scheduler time off both sides before dividing, and only if something
        // is left of each. With a floor of 10 us, 60 against 400 us becomes 50 against 390, so
        // 6.67x turns into 7.80x.
        if (oursNs > floors && referenceNs > floors && floorNs > 0)
            std::printf("  %-18s above the floor: ours %8.1f us  SDK %8.1f us  SDK/ours %6.2fx\n",
                        exchange, (oursNs - floors) / 1e3, (referenceNs - floors) / 1e3,
                        (referenceNs - floors) / (oursNs - floors));
        const double oursCPU = find(reporter.serverMicroseconds, ours);
        const double referenceCPU = find(reporter.serverMicroseconds, reference);
        // A server that used less than a clock tick shows 0, and the line is left out instead of
        // dividing by it.
        if (oursCPU > 0 && referenceCPU > 0)
            std::printf("  %-18s server CPU: ours %8.1f us  SDK %8.1f us  SDK/ours %6.2fx\n",
                        exchange, oursCPU, referenceCPU, referenceCPU / oursCPU);
    }
    // On the large store the figure is the call itself: time a call and calls a second.
    for (auto [exchange, aimMs] :
         {std::pair{"LargeLeadInbox", 1.0}, std::pair{"LargeMonitorList", 0.2}}) {
        const double oursNs = find(reporter.nanoseconds, std::string(exchange) + "Ours");
        const double referenceNs = find(reporter.nanoseconds, std::string(exchange) + "Reference");
        // 800,000 ns prints as 0.800 ms a call and 1250 calls a second. The aim is only printed
        // beside the figure; nothing here compares the two.
        if (oursNs > 0 && referenceNs > 0)
            std::printf("  %-18s ours %9.3f ms a call (%8.0f calls/s)  SDK replay %8.0f calls/s  "
                        "(aim: at most %.1f ms a call)\n",
                        exchange, oursNs / 1e6, 1e9 / oursNs, 1e9 / referenceNs, aimMs);
    }
    // The servers are still running at this point; the static worlds end them when they are
    // destroyed after main returns.
    benchmark::Shutdown();
    return 0;
}
