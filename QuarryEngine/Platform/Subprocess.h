#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Error/Result.h"
#include "QuarryEngine/Platform/Files.h"

namespace quarry {

// One child process, started as vfork does: no shell, its own process group (so that a stop
// reaches everything it started), standard input from /dev/null unless the caller asks for a
// pipe, standard output and error on pipes. Descriptors of this process other than the three
// standard ones are not inherited. The child dies with this process (SIGKILL from the kernel,
// even when this process is killed outright). Move-only; a child still running when its
// Subprocess is destroyed is stopped (SIGTERM, then SIGKILL to its group) and reaped.
class Subprocess {
public:
    struct Options {
        // A path, or a bare name looked up in the PATH of the child's environment. A relative
        // path is taken against this process's folder, never the child's working folder.
        std::string executable;
        // argv[1...]; argv[0] is the executable as given.
        std::vector<std::string> arguments;
        // The child's whole environment; absent means this process's environment.
        std::optional<std::map<std::string, std::string>> environment;
        std::optional<std::filesystem::path> workingDirectory;
        // A pipe to the child's standard input instead of /dev/null.
        bool pipeStandardInput = false;
        // Standard error goes to this process's standard error instead of a pipe.
        bool inheritStandardError = false;
    };

    // How a finished child ended.
    struct Exit {
        std::optional<int> exitCode; // when it exited
        std::optional<int> signal;   // when a signal ended it
        bool operator==(const Exit&) const = default;
    };

    // What run() gives: the exit, the captured output, and whether the deadline stopped it.
    struct Result {
        std::optional<FileError> launchError; // set when the child never started
        Exit exit;
        bool timedOut = false;
        // The stop token was triggered while the child ran.
        bool cancelled = false;
        std::string standardOutput;
        std::string standardError;
        bool outputTruncated = false;

        bool launched() const { return !launchError; }
        // Started, not stopped by the deadline, exited with status 0.
        bool succeeded() const {
            return launched() && !timedOut && !cancelled && exit.exitCode == 0;
        }
    };

    struct RunOptions {
        // Written to the child's standard input, which is then closed. Without it the child
        // reads /dev/null.
        std::optional<std::string> input;
        // Wall-clock limit from the start; on expiry the group gets SIGTERM, then SIGKILL
        // after `killGrace`.
        std::optional<std::chrono::milliseconds> timeout;
        std::chrono::milliseconds killGrace{2000};
        // Captured bytes kept per stream; the rest is read and dropped.
        std::size_t maxCapturedBytes = 64 * 1024 * 1024;
        // Stopping the token stops the child as a time-out does (SIGTERM, then SIGKILL).
        std::optional<std::stop_token> stopToken;
        // Called with each chunk as it arrives (also captured).
        std::function<void(std::string_view)> onStandardOutput;
        std::function<void(std::string_view)> onStandardError;
    };

    static quarry::Result<Subprocess, FileError> spawn(const Options& options);
    // Starts the child, feeds it, collects its output and waits for it, within the deadline.
    static Result run(const Options& options, const RunOptions& runOptions);
    static Result run(const Options& options);

    // The environment of this process, as a map for building a child's.
    static std::map<std::string, std::string> currentEnvironment();
    // Where a bare name would be found in a PATH text, if anywhere.
    static std::optional<std::filesystem::path> findExecutable(std::string_view name,
                                                               std::string_view searchPath);

    Subprocess(Subprocess&& other) noexcept;
    Subprocess& operator=(Subprocess&& other) noexcept;
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;
    ~Subprocess();

    pid_t pid() const { return pid_; }
    // Pipe ends (non-blocking, close-on-exec); -1 when absent or closed.
    int standardInput() const { return stdin_; }
    int standardOutput() const { return stdout_; }
    int standardError() const { return stderr_; }
    void closeStandardInput();
    void closeStandardOutput();
    void closeStandardError();

    // Writes everything unless the deadline passes or the child closed its end first.
    bool writeToStandardInput(std::string_view bytes,
                              std::optional<std::chrono::steady_clock::time_point> deadline = {});

    // Reaps the child if it has ended; never blocks.
    std::optional<Exit> tryWait();
    // Waits for the child to end (until the deadline, when one is given).
    std::optional<Exit> wait(std::optional<std::chrono::steady_clock::time_point> deadline = {});
    // Sends a signal to the child's whole process group.
    void signalGroup(int signal);
    // SIGTERM to the group, then SIGKILL after `grace` if the child is still there; reaps it.
    // Bounded: a child that is not reaped within `reapLimit` of the SIGKILL is given up on.
    Exit terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    static constexpr std::chrono::milliseconds reapLimit{5000};
    bool hasExited() const { return exit_.has_value(); }

    // SIGTERM to the group of every child this process has started and not yet let go, then
    // SIGKILL after `grace` to the groups still there. Reaping stays with each child's owner.
    static void terminateAllGroups(std::chrono::milliseconds grace);

private:
    Subprocess() = default;
    void closeAll();

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::optional<Exit> exit_;
};

} // namespace quarry
