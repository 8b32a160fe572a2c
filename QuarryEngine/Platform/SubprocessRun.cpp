#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Platform/SubprocessDetail.h"

// A whole run of one child within its deadline: its input fed, its output captured, its end
// or its stop awaited on one poll.

namespace quarry {

namespace {

// A monotonic clock that keeps counting while the machine sleeps, so a run's time-out covers
// the time the computer was suspended as well.
struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept {
        timespec ts{};
        ::clock_gettime(CLOCK_BOOTTIME, &ts);
        return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
    }
};

} // namespace

Subprocess::Result Subprocess::run(const Options& options) {
    return run(options, RunOptions{});
}

Subprocess::Result Subprocess::run(const Options& options, const RunOptions& runOptions) {
    Result result;
    Options opts = options;
    opts.pipeStandardInput = runOptions.input.has_value();
    auto spawned = spawn(opts);
    if (!spawned.ok()) {
        result.launchError = spawned.error();
        return result;
    }
    Subprocess& child = spawned.value();
    const auto started = BootClock::now();
    std::optional<BootClock::time_point> deadline;
    if (runOptions.timeout) deadline = started + *runOptions.timeout;

    std::string_view pending = runOptions.input ? std::string_view(*runOptions.input) : "";
    if (runOptions.input && pending.empty()) child.closeStandardInput();

    auto capture = [&](int& fd, std::string& into,
                       const std::function<void(std::string_view)>& sink) {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                std::string_view chunk(buffer, static_cast<std::size_t>(n));
                std::size_t room = runOptions.maxCapturedBytes > into.size()
                                       ? runOptions.maxCapturedBytes - into.size()
                                       : 0;
                if (chunk.size() > room) result.outputTruncated = true;
                into.append(chunk.substr(0, std::min(room, chunk.size())));
                if (sink) sink(chunk);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            subprocess::closeFd(fd);
            return;
        }
    };

    // The child's end is an event of its own (a pidfd), so the run ends when the child exits
    // even while something it left behind holds the pipes open.
    int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid_, 0));
    // Stopping the token writes to this pipe, which wakes the poll below.
    int wake[2] = {-1, -1};
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    if (runOptions.stopToken && ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        int writeEnd = wake[1];
        onStop.emplace(*runOptions.stopToken, std::function<void()>([writeEnd] {
            char byte = 1;
            [[maybe_unused]] auto n = ::write(writeEnd, &byte, 1);
        }));
    }
    bool exited = false;
    for (;;) {
        if (runOptions.stopToken && runOptions.stopToken->stop_requested()) {
            result.cancelled = true;
            break;
        }
        if (child.tryWait()) {
            exited = true;
            break;
        }
        if (deadline && BootClock::now() >= *deadline) {
            result.timedOut = true;
            break;
        }

        pollfd fds[5];
        int count = 0;
        if (child.stdout_ >= 0) fds[count++] = {child.stdout_, POLLIN, 0};
        if (child.stderr_ >= 0) fds[count++] = {child.stderr_, POLLIN, 0};
        if (child.stdin_ >= 0) fds[count++] = {child.stdin_, POLLOUT, 0};
        if (exitFd >= 0) fds[count++] = {exitFd, POLLIN, 0};
        if (wake[0] >= 0) fds[count++] = {wake[0], POLLIN, 0};
        // Without a pidfd the exit is looked for in short slices. poll's own timer stops while
        // the machine sleeps, so it wakes at least once a second to read the clock again.
        int rc = ::poll(fds, static_cast<nfds_t>(count),
                        subprocess::remainingMs(deadline, exitFd >= 0 ? 1000 : 50));
        if (rc < 0 && errno != EINTR) break;
        for (int i = 0; i < count; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == child.stdout_)
                capture(child.stdout_, result.standardOutput, runOptions.onStandardOutput);
            else if (fds[i].fd == child.stderr_)
                capture(child.stderr_, result.standardError, runOptions.onStandardError);
            else if (fds[i].fd == child.stdin_) {
                if (fds[i].revents & (POLLERR | POLLHUP)) {
                    child.closeStandardInput();
                    continue;
                }
                sigset_t pipeOnly, old;
                sigemptyset(&pipeOnly);
                sigaddset(&pipeOnly, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
                ssize_t n = ::write(child.stdin_, pending.data(), pending.size());
                int err = errno;
                if (n < 0 && err == EPIPE) {
                    timespec zero{0, 0};
                    sigtimedwait(&pipeOnly, nullptr, &zero);
                }
                pthread_sigmask(SIG_SETMASK, &old, nullptr);
                if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
                if ((n < 0 && err != EAGAIN && err != EINTR) || pending.empty())
                    child.closeStandardInput();
            }
        }
    }
    onStop.reset();
    subprocess::closeFd(wake[0]);
    subprocess::closeFd(wake[1]);
    subprocess::closeFd(exitFd);

    if (exited) {
        result.exit = *child.exit_;
        // Whatever it started in its group goes with it.
        ::kill(-child.pid_, SIGKILL);
    } else {
        result.exit = child.terminate(runOptions.killGrace);
    }
    // What is already in the pipes is taken, without waiting for their end: a descendant may
    // hold them open for ever.
    if (child.stdout_ >= 0)
        capture(child.stdout_, result.standardOutput, runOptions.onStandardOutput);
    if (child.stderr_ >= 0)
        capture(child.stderr_, result.standardError, runOptions.onStandardError);
    child.closeAll();
    return result;
}

} // namespace quarry
