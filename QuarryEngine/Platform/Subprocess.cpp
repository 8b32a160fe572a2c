#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryCore/Platform/ProcessVariables.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace quarry {

namespace {

// The groups of the children whose Subprocess values are alive, for the program's interrupt.
// Never destroyed: children held by other statics are stopped during the program's exit.
std::mutex& liveGroupsMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::set<pid_t>& liveGroups() {
    static auto* groups = new std::set<pid_t>;
    return *groups;
}

} // namespace

namespace {

using Clock = std::chrono::steady_clock;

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

template <class TimePoint> int remainingMs(std::optional<TimePoint> deadline, int cap) {
    if (!deadline) return cap;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - TimePoint::clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(std::min<long long>(left.count(), cap));
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

Subprocess::Exit exitFromStatus(int status) {
    Subprocess::Exit exit;
    if (WIFEXITED(status))
        exit.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exit.signal = WTERMSIG(status);
    return exit;
}

// Everything the child needs between its start and exec, prepared by the parent: the child
// shares the parent's memory until it execs, so it only reads this, makes system calls and
// writes `error`; it allocates nothing and takes no lock.
struct ChildPlan {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    // The child's standard input, output and error: a pipe end, or -1 for /dev/null (input) or
    // this process's own stream (error).
    int input = -1;
    int output = -1;
    int errorOutput = -1;
    const char* workingDirectory = nullptr;
    // This process, to tell whether it has already gone when the child asks for its signal.
    pid_t parent = -1;
    // Where descriptors stop, for a kernel without close_range.
    long descriptorLimit = 1024;
    // The errno of the step that failed; 0 while all went well.
    int error = 0;
};

// The kernel's sigaction, for a raw call that no sanitizer or library wrapper sees.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

// Gives `from` the number `to`, open across exec; 0 or -1.
__attribute__((no_sanitize("address", "thread", "undefined"))) long moveDescriptor(int from,
                                                                                   int to) {
    const long rc =
        from == to ? ::syscall(SYS_fcntl, to, F_SETFD, 0) : ::syscall(SYS_dup3, from, to, 0);
    return rc < 0 ? -1 : 0;
}

// Runs in the child. The parent's handlers stay installed in the child's copy until exec, so
// every signal goes back to its default before the mask (all blocked by the parent around the
// start) is cleared.
__attribute__((no_sanitize("address", "thread", "undefined"))) int childMain(void* argument) {
    auto* plan = static_cast<ChildPlan*>(argument);
    KernelSigaction defaults{};
    defaults.handler = SIG_DFL;
    for (int signal = 1; signal < _NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP) continue;
        ::syscall(SYS_rt_sigaction, signal, &defaults, nullptr, sizeof(unsigned long));
    }
    long rc = ::syscall(SYS_setpgid, 0, 0);
    // SIGKILL rather than SIGTERM: the parent that would have asked politely is gone, nobody
    // reads the child's output any more, and a child that catches or ignores SIGTERM (as an
    // agent between turns may) would otherwise stay for ever.
    if (rc == 0) rc = ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // A parent that died before the request was made sends nothing: leave at once.
    if (rc == 0 && ::syscall(SYS_getppid) != plan->parent) ::syscall(SYS_exit_group, 127);
    if (rc == 0) {
        if (plan->input >= 0) {
            rc = moveDescriptor(plan->input, 0);
        } else {
            long null = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY, 0);
            rc = null < 0 ? null : moveDescriptor(static_cast<int>(null), 0);
            if (null > 0) ::syscall(SYS_close, null);
        }
    }
    if (rc == 0) rc = moveDescriptor(plan->output, 1);
    if (rc == 0 && plan->errorOutput >= 0) rc = moveDescriptor(plan->errorOutput, 2);
    if (rc == 0 && plan->workingDirectory) rc = ::syscall(SYS_chdir, plan->workingDirectory);
    if (rc == 0 && ::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        for (long fd = 3; fd < plan->descriptorLimit; ++fd) ::syscall(SYS_close, fd);
    }
    if (rc == 0) {
        unsigned long none = 0;
        rc = ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    }
    if (rc == 0) ::syscall(SYS_execve, plan->path, plan->argv, plan->envp);
    // Only reached when a step or exec failed.
    plan->error = errno ? errno : ECHILD;
    ::syscall(SYS_exit_group, 127);
    return 127;
}

#if defined(__SANITIZE_THREAD__)
#define QUARRY_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUARRY_THREAD_SANITIZER 1
#endif
#endif

using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);

// The C library's clone. The thread sanitizer's own clone takes every child for a fork and
// resets its bookkeeping in the child, which, sharing memory, is the parent's: its build calls
// the library's directly (the child runs no instrumented code).
CloneFunction libraryClone() {
#ifdef QUARRY_THREAD_SANITIZER
    static const CloneFunction found = [] {
        void* library = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        void* symbol = library ? ::dlsym(library, "clone") : nullptr;
        return symbol ? reinterpret_cast<CloneFunction>(symbol) : &::clone;
    }();
    return found;
#else
    return &::clone;
#endif
}

// A started child's pid, or the errno of the step that failed.
struct Started {
    pid_t pid = -1;
    int error = 0;
};

// Starts the child as vfork does (sharing memory, this thread held until the child execs or
// exits), on a stack of its own. A child that failed is reaped here.
Started startChild(ChildPlan& plan) {
    constexpr std::size_t stackSize = 64 * 1024;
    std::unique_ptr<char[]> stack(new char[stackSize]);
    // 16-byte aligned top; the stack grows down.
    auto top = reinterpret_cast<std::uintptr_t>(stack.get() + stackSize) & ~std::uintptr_t{15};
    plan.parent = ::getpid();
    plan.error = 0;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = libraryClone()(childMain, reinterpret_cast<void*>(top),
                                     CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) return {-1, cloneError};
    if (plan.error) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return {-1, plan.error};
    }
    return {pid, 0};
}

// The parent-death signal goes out when the thread that started the child ends, not the
// process. A child started from a short-lived worker thread would die with that thread, so
// every child not started by the main thread is started by this one thread, which lives as
// long as the process.
class SpawnThread {
public:
    // How long a caller waits for its turn; far above any start, so only a stuck machine
    // reaches it.
    static constexpr std::chrono::seconds handOffLimit{60};

    struct Job {
        ChildPlan plan;
        // Keeps alive what the plan points into.
        std::shared_ptr<void> storage;
        Started outcome;
        bool done = false;
        bool abandoned = false;
    };

    static SpawnThread& shared() {
        static std::mutex guard;
        static SpawnThread* current = nullptr;
        std::lock_guard lock(guard);
        // A forked child has no such thread: it starts its own.
        if (!current || current->owner_ != ::getpid()) current = new SpawnThread;
        return *current;
    }

    Started start(const std::shared_ptr<Job>& job) {
        std::unique_lock lock(mutex_);
        queue_.push_back(job);
        wake_.notify_all();
        if (!finished_.wait_for(lock, handOffLimit, [&] { return job->done; })) {
            job->abandoned = true;
            return {-1, ETIMEDOUT};
        }
        return job->outcome;
    }

private:
    SpawnThread() : owner_(::getpid()) {
        std::thread([this] { serve(); }).detach();
    }

    [[noreturn]] void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            auto job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            auto outcome = startChild(job->plan);
            lock.lock();
            job->outcome = outcome;
            job->done = true;
            if (job->abandoned) {
                // Nobody holds this child: it goes at once.
                if (outcome.pid > 0) {
                    ::kill(-outcome.pid, SIGKILL);
                    lock.unlock();
                    int status = 0;
                    while (::waitpid(outcome.pid, &status, 0) < 0 && errno == EINTR) {
                    }
                    lock.lock();
                }
            }
            finished_.notify_all();
        }
    }

    const pid_t owner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Job>> queue_;
};

struct SpawnPipes {
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    ~SpawnPipes() {
        for (auto& p : pipes)
            for (int& fd : p) closeFd(fd);
    }
};

} // namespace

std::map<std::string, std::string> Subprocess::currentEnvironment() {
    const auto all = ProcessVariables::all();
    return {all.begin(), all.end()};
}

std::optional<std::filesystem::path> Subprocess::findExecutable(std::string_view name,
                                                                std::string_view searchPath) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        // Absolute now, so that the file checked is the file the child runs after it has
        // changed to its own working folder.
        std::error_code ec;
        auto path = std::filesystem::absolute(std::string(name), ec);
        if (ec) return std::nullopt;
        return Files::isExecutableFile(path) ? std::optional<std::filesystem::path>(path)
                                             : std::nullopt;
    }
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        auto end = searchPath.find(':', start);
        if (end == std::string_view::npos) end = searchPath.size();
        std::string_view dir = searchPath.substr(start, end - start);
        std::error_code ec;
        std::filesystem::path candidate = std::filesystem::absolute(
            std::filesystem::path(dir.empty() ? "." : std::string(dir)) / std::string(name), ec);
        if (!ec && Files::isExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

Result<Subprocess, FileError> Subprocess::spawn(const Options& options) {
    std::vector<std::string> envStrings;
    std::string searchPath;
    if (options.environment) {
        for (const auto& [k, v] : *options.environment) envStrings.push_back(k + "=" + v);
        if (auto it = options.environment->find("PATH"); it != options.environment->end())
            searchPath = it->second;
    } else if (auto own = ProcessVariables::get("PATH")) {
        searchPath = *own;
    }
    if (searchPath.empty() && options.executable.find('/') == std::string::npos)
        searchPath = "/usr/local/bin:/usr/bin:/bin";
    auto resolved = findExecutable(options.executable, searchPath);
    if (!resolved) {
        bool hasSlash = options.executable.find('/') != std::string::npos;
        int err = ENOENT;
        if (hasSlash && Files::exists(options.executable)) err = EACCES;
        return FileError::fromErrno(err);
    }

    SpawnPipes r;
    for (int i = 0; i < 3; ++i) {
        if (i == 0 && !options.pipeStandardInput) continue;
        if (i == 2 && options.inheritStandardError) continue;
        if (::pipe2(r.pipes[i], O_CLOEXEC) != 0) return FileError::fromErrno(errno);
    }

    // What the plan points into lives as long as the job, even one given up on.
    struct Storage {
        std::string path;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string workingDirectory;
        std::vector<char*> argv;
        std::vector<char*> envp;
    };
    auto storage = std::make_shared<Storage>();
    storage->path = resolved->string();
    storage->arguments.reserve(options.arguments.size() + 1);
    storage->arguments.push_back(options.executable);
    for (const auto& argument : options.arguments) storage->arguments.push_back(argument);
    for (auto& argument : storage->arguments) storage->argv.push_back(argument.data());
    storage->argv.push_back(nullptr);
    if (options.environment) {
        storage->environment = std::move(envStrings);
        for (auto& entry : storage->environment) storage->envp.push_back(entry.data());
        storage->envp.push_back(nullptr);
    }
    if (options.workingDirectory) storage->workingDirectory = options.workingDirectory->string();

    auto job = std::make_shared<SpawnThread::Job>();
    ChildPlan& plan = job->plan;
    plan.path = storage->path.c_str();
    plan.argv = storage->argv.data();
    plan.envp = options.environment ? storage->envp.data() : ProcessVariables::block();
    plan.input = options.pipeStandardInput ? r.pipes[0][0] : -1;
    plan.output = r.pipes[1][1];
    plan.errorOutput = options.inheritStandardError ? -1 : r.pipes[2][1];
    plan.workingDirectory = options.workingDirectory ? storage->workingDirectory.c_str() : nullptr;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        plan.descriptorLimit = static_cast<long>(std::min<rlim_t>(files.rlim_cur, 1 << 20));
    job->storage = storage;

    // The main thread lives as long as the process; any other hands the start over.
    const bool mainThread = ::gettid() == ::getpid();
    auto started = mainThread ? startChild(plan) : SpawnThread::shared().start(job);
    if (started.error) return FileError::fromErrno(started.error);
    const pid_t pid = started.pid;

    Subprocess child;
    child.pid_ = pid;
    {
        std::lock_guard lock(liveGroupsMutex());
        liveGroups().insert(pid);
    }
    closeFd(r.pipes[0][0]);
    closeFd(r.pipes[1][1]);
    closeFd(r.pipes[2][1]);
    child.stdin_ = std::exchange(r.pipes[0][1], -1);
    child.stdout_ = std::exchange(r.pipes[1][0], -1);
    child.stderr_ = std::exchange(r.pipes[2][0], -1);
    for (int fd : {child.stdin_, child.stdout_, child.stderr_})
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return child;
}

void Subprocess::terminateAllGroups(std::chrono::milliseconds grace) {
    std::set<pid_t> groups;
    {
        std::lock_guard lock(liveGroupsMutex());
        groups = liveGroups();
    }
    for (pid_t group : groups) ::kill(-group, SIGTERM);
    const auto deadline = Clock::now() + grace;
    auto anyLeft = [&] {
        for (pid_t group : groups)
            if (::kill(-group, 0) == 0) return true;
        return false;
    };
    while (anyLeft() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (pid_t group : groups) ::kill(-group, SIGKILL);
}

Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), stdin_(std::exchange(other.stdin_, -1)),
      stdout_(std::exchange(other.stdout_, -1)), stderr_(std::exchange(other.stderr_, -1)),
      exit_(std::exchange(other.exit_, std::nullopt)) {}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
    if (this != &other) {
        this->~Subprocess();
        new (this) Subprocess(std::move(other));
    }
    return *this;
}

Subprocess::~Subprocess() {
    closeAll();
    if (pid_ > 0 && !exit_) terminate(std::chrono::milliseconds(500));
    if (pid_ > 0) {
        std::lock_guard lock(liveGroupsMutex());
        liveGroups().erase(pid_);
    }
}

void Subprocess::closeAll() {
    closeFd(stdin_);
    closeFd(stdout_);
    closeFd(stderr_);
}

void Subprocess::closeStandardInput() {
    closeFd(stdin_);
}
void Subprocess::closeStandardOutput() {
    closeFd(stdout_);
}
void Subprocess::closeStandardError() {
    closeFd(stderr_);
}

bool Subprocess::writeToStandardInput(std::string_view bytes,
                                      std::optional<Clock::time_point> deadline) {
    if (stdin_ < 0) return false;
    while (!bytes.empty()) {
        // MSG_NOSIGNAL is for sockets; a pipe whose reader is gone gives EPIPE only when
        // SIGPIPE is not fatal, so it is blocked for this write.
        sigset_t pipeOnly, old;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
        ssize_t n = ::write(stdin_, bytes.data(), bytes.size());
        int err = errno;
        if (n < 0 && err == EPIPE) {
            timespec zero{0, 0};
            sigtimedwait(&pipeOnly, nullptr, &zero); // drop the pending SIGPIPE
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && err == EINTR) continue;
        if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
            pollfd p{stdin_, POLLOUT, 0};
            int wait = remainingMs(deadline, 1000);
            if (deadline && wait == 0) return false;
            ::poll(&p, 1, wait);
            continue;
        }
        return false;
    }
    return true;
}

std::optional<Subprocess::Exit> Subprocess::tryWait() {
    if (exit_) return exit_;
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid_, &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc == pid_)
        exit_ = exitFromStatus(status);
    else if (rc < 0)
        exit_ = Exit{}; // not our child any more (already reaped elsewhere)
    return exit_;
}

std::optional<Subprocess::Exit> Subprocess::wait(std::optional<Clock::time_point> deadline) {
    if (exit_ || pid_ <= 0) return exit_;
    if (!deadline) {
        int status = 0;
        pid_t rc;
        do {
            rc = ::waitpid(pid_, &status, 0);
        } while (rc < 0 && errno == EINTR);
        exit_ = rc == pid_ ? exitFromStatus(status) : Exit{};
        return exit_;
    }
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (auto e = tryWait()) return e;
        if (!deadline) return std::nullopt;
        if (Clock::now() >= *deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, *deadline - Clock::now()));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void Subprocess::signalGroup(int signal) {
    if (pid_ <= 0) return;
    // The group outlives its leader while anything it started is still there.
    if (::kill(-pid_, signal) != 0 && !exit_) ::kill(pid_, signal);
}

Subprocess::Exit Subprocess::terminate(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return exit_.value_or(Exit{});
    signalGroup(SIGTERM);
    if (auto e = wait(Clock::now() + grace)) {
        // Whatever the leader left behind in its group goes too.
        ::kill(-pid_, SIGKILL);
        return *e;
    }
    signalGroup(SIGKILL);
    return wait(Clock::now() + reapLimit).value_or(Exit{});
}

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
            closeFd(fd);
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
        int rc =
            ::poll(fds, static_cast<nfds_t>(count), remainingMs(deadline, exitFd >= 0 ? 1000 : 50));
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
    closeFd(wake[0]);
    closeFd(wake[1]);
    closeFd(exitFd);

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
