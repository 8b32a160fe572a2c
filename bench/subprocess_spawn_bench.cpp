// What starting one child costs: Subprocess::run of /bin/true (its pipes, /dev/null for input,
// its own process group, the parent-death signal, reaped), called from the main thread and from
// a worker thread, next to the floor of a bare posix_spawn and waitpid of the same program.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <benchmark/benchmark.h>

#include "QuarryCore/Platform/ProcessVariables.h"
#include "QuarryEngine/Platform/Subprocess.h"

namespace {

using namespace quarry;

void BM_BarePosixSpawn(benchmark::State& state) {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    for (auto _ : state) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) state.SkipWithError("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        pid_t pid = -1;
        posix_spawn(&pid, program, &actions, nullptr, argv, quarry::ProcessVariables::block());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char buffer[64];
        while (::read(out[0], buffer, sizeof buffer) > 0) {
        }
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}
BENCHMARK(BM_BarePosixSpawn)->UseRealTime()->Unit(benchmark::kMicrosecond);

Subprocess::Options trueProgram() {
    Subprocess::Options options;
    options.executable = "/bin/true";
    return options;
}

void BM_SubprocessRunOnMainThread(benchmark::State& state) {
    const auto options = trueProgram();
    for (auto _ : state) {
        auto result = Subprocess::run(options);
        if (!result.succeeded()) state.SkipWithError("run failed");
    }
}
BENCHMARK(BM_SubprocessRunOnMainThread)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SubprocessRunOnWorkerThread(benchmark::State& state) {
    const auto options = trueProgram();
    std::thread worker([&] {
        for (auto _ : state) {
            auto result = Subprocess::run(options);
            if (!result.succeeded()) state.SkipWithError("run failed");
        }
    });
    worker.join();
}
BENCHMARK(BM_SubprocessRunOnWorkerThread)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
