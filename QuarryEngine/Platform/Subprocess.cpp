/*
 * Starts a child with its pipes and keeps a handle that feeds, signals and reaps it. spawn()
 * resolves the executable, fills a plan of plain pointers and hands it to the start functions; on
 * success the pid enters a mutex-guarded set, which the destructor takes it out of. A child can be
 * reaped once, so the result is kept in exit_, and tryWait(), wait() and terminate() answer from
 * there afterwards. terminateAllGroups() signals a copy of the set and leaves exit_ and the
 * reaping to the handles.
 */
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryCore/Platform/ProcessVariables.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "QuarryEngine/Platform/SubprocessDetail.h"

// The handle of one child: its start, its pipes, its end and the program-wide stop of every
// child. Subprocess::run is in SubprocessRun.cpp, the start itself in SubprocessStart.cpp.

namespace quarry {

namespace {

// The groups of the children whose Subprocess values are alive, for the program's interrupt.
// Never destroyed: children held by other statics are stopped during the program's exit.
std::mutex& liveGroupsMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// Holds leader pids, which serve as group ids because a child leads its own process group; kill
// with the negated pid reaches the whole group.
std::set<pid_t>& liveGroups() {
    static auto* groups = new std::set<pid_t>;
    return *groups;
}

} // namespace

namespace {

using Clock = std::chrono::steady_clock;

// Decodes a waitpid status: a child that called exit(3) gives exitCode 3, one ended by SIGKILL
// gives signal 9. The other field stays empty.
Subprocess::Exit exitFromStatus(int status) {
    Subprocess::Exit exit;
    if (WIFEXITED(status))
        exit.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exit.signal = WTERMSIG(status);
    return exit;
}

// Closes, on whichever path spawn() leaves by, the pipe ends still held here. -1 marks an end that
// was never opened or has been handed over.
struct SpawnPipes {
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    ~SpawnPipes() {
        for (auto& p : pipes)
            for (int& fd : p) subprocess::closeFd(fd);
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
    // The <= lets an empty last entry count, and an empty entry means the current folder: "/bin:"
    // has size 5, so the search tries "/bin" from 0, then "." from 5. An empty text tries "."
    // once.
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
    // With an environment given, only its own PATH counts; this process's PATH is not a substitute
    // when it has none.
    if (options.environment) {
        for (const auto& [k, v] : *options.environment) envStrings.push_back(k + "=" + v);
        if (auto it = options.environment->find("PATH"); it != options.environment->end())
            searchPath = it->second;
    } else if (auto own = ProcessVariables::get("PATH")) {
        searchPath = *own;
    }
    // An empty PATH is treated like a missing one, so a bare name is not looked up in the current
    // folder by accident of an unset variable.
    if (searchPath.empty() && options.executable.find('/') == std::string::npos)
        searchPath = "/usr/local/bin:/usr/bin:/bin";
    auto resolved = findExecutable(options.executable, searchPath);
    if (!resolved) {
        bool hasSlash = options.executable.find('/') != std::string::npos;
        // A bare name that was not found gives ENOENT, even if a file of that name in the PATH
        // lacks execute permission. A path that exists but cannot be executed gives EACCES.
        int err = ENOENT;
        if (hasSlash && Files::exists(options.executable)) err = EACCES;
        return FileError::fromErrno(err);
    }

    SpawnPipes r;
    // A skipped stream keeps its -1 pair, which the plan and the handle take as absent. O_CLOEXEC
    // is set at creation, leaving no moment in which a child started by another thread could
    // inherit an end.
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
    // argv[0] is the name as the caller gave it, while path holds the resolved file.
    storage->arguments.push_back(options.executable);
    for (const auto& argument : options.arguments) storage->arguments.push_back(argument);
    // Pointers are taken once all strings are in place: a later push_back could move the strings,
    // and short ones carry their text inside the object.
    for (auto& argument : storage->arguments) storage->argv.push_back(argument.data());
    storage->argv.push_back(nullptr);
    if (options.environment) {
        storage->environment = std::move(envStrings);
        for (auto& entry : storage->environment) storage->envp.push_back(entry.data());
        storage->envp.push_back(nullptr);
    }
    if (options.workingDirectory) storage->workingDirectory = options.workingDirectory->string();

    // The plan copies no text, so the storage must stay unchanged from here on.
    subprocess::ChildPlan plan;
    plan.path = storage->path.c_str();
    plan.argv = storage->argv.data();
    plan.envp = options.environment ? storage->envp.data() : ProcessVariables::block();
    plan.input = options.pipeStandardInput ? r.pipes[0][0] : -1;
    plan.output = r.pipes[1][1];
    plan.errorOutput = options.inheritStandardError ? -1 : r.pipes[2][1];
    plan.workingDirectory = options.workingDirectory ? storage->workingDirectory.c_str() : nullptr;
    rlimit files{};
    // A limit of 4096 is passed on as it is, and a larger one is capped at 1 << 20 (1048576) to
    // bound the range. An unlimited or unreadable limit leaves the plan's default of 1024.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        plan.descriptorLimit = static_cast<long>(std::min<rlim_t>(files.rlim_cur, 1 << 20));

    // The main thread lives as long as the process; any other hands the start over.
    const bool mainThread = ::gettid() == ::getpid();
    auto started =
        mainThread ? subprocess::startChild(plan) : subprocess::startOnSpawnThread(plan, storage);
    // Nothing has been registered yet, and the pipes close as r goes out of scope.
    if (started.error) return FileError::fromErrno(started.error);
    const pid_t pid = started.pid;

    Subprocess child;
    child.pid_ = pid;
    {
        std::lock_guard lock(liveGroupsMutex());
        liveGroups().insert(pid);
    }
    // The child has its own copies of these ends. If this process kept the write ends of output
    // and error open, reading them would never reach end of file.
    subprocess::closeFd(r.pipes[0][0]);
    subprocess::closeFd(r.pipes[1][1]);
    subprocess::closeFd(r.pipes[2][1]);
    // The exchange leaves -1 behind, so r's destructor does not close what the handle now owns.
    child.stdin_ = std::exchange(r.pipes[0][1], -1);
    child.stdout_ = std::exchange(r.pipes[1][0], -1);
    child.stderr_ = std::exchange(r.pipes[2][0], -1);
    // The two ends of a pipe have separate status flags, so the child's ends stay blocking.
    for (int fd : {child.stdin_, child.stdout_, child.stderr_})
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return child;
}

void Subprocess::terminateAllGroups(std::chrono::milliseconds grace) {
    std::set<pid_t> groups;
    {
        std::lock_guard lock(liveGroupsMutex());
        // Copied so that the lock is not held through the grace period, when other threads may
        // need it to start or release children.
        groups = liveGroups();
    }
    for (pid_t group : groups) ::kill(-group, SIGTERM);
    const auto deadline = Clock::now() + grace;
    // Signal 0 only tests whether the group exists. A leader that has ended but is not reaped
    // still counts, so the wait can be cut short only after the owners have reaped.
    auto anyLeft = [&] {
        for (pid_t group : groups)
            if (::kill(-group, 0) == 0) return true;
        return false;
    };
    while (anyLeft() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (pid_t group : groups) ::kill(-group, SIGKILL);
}

// The pid's entry in the live set stays as it is and now belongs to the new handle; a pid of -1
// makes the old one's destructor do nothing.
Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), stdin_(std::exchange(other.stdin_, -1)),
      stdout_(std::exchange(other.stdout_, -1)), stderr_(std::exchange(other.stderr_, -1)),
      exit_(std::exchange(other.exit_, std::nullopt)) {}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
    if (this != &other) {
        // Destroying first stops and reaps the child held so far. The move constructor is
        // noexcept, so the object is certain to be rebuilt afterwards.
        this->~Subprocess();
        new (this) Subprocess(std::move(other));
    }
    return *this;
}

Subprocess::~Subprocess() {
    // Closing the pipes first gives a child waiting for input its end of file, and frees one
    // blocked on a full output pipe.
    closeAll();
    // This can block for about 5.5 seconds: 500 ms of grace, then up to reapLimit (5000 ms) after
    // the SIGKILL.
    if (pid_ > 0 && !exit_) terminate(std::chrono::milliseconds(500));
    if (pid_ > 0) {
        std::lock_guard lock(liveGroupsMutex());
        liveGroups().erase(pid_);
    }
}

void Subprocess::closeAll() {
    subprocess::closeFd(stdin_);
    subprocess::closeFd(stdout_);
    subprocess::closeFd(stderr_);
}

void Subprocess::closeStandardInput() {
    subprocess::closeFd(stdin_);
}
void Subprocess::closeStandardOutput() {
    subprocess::closeFd(stdout_);
}
void Subprocess::closeStandardError() {
    subprocess::closeFd(stderr_);
}

// On false, part of the bytes may already have been written. The deadline is looked at when the
// pipe is full, not before each write.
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
        // Saved because the signal calls below may change errno.
        int err = errno;
        if (n < 0 && err == EPIPE) {
            timespec zero{0, 0};
            // This must come before the old mask is restored, or the pending signal would be
            // delivered then. The zero timeout keeps it from waiting if none is pending.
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
            // Each poll lasts at most 1000 ms: a deadline 250 ms away gives about 250, and no
            // deadline gives 1000 and another round.
            int wait = subprocess::remainingMs(deadline, 1000);
            if (deadline && wait == 0) return false;
            ::poll(&p, 1, wait);
            continue;
        }
        return false;
    }
    return true;
}

// An empty result means that the child is still running or that the handle has none.
std::optional<Subprocess::Exit> Subprocess::tryWait() {
    if (exit_) return exit_;
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid_, &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    // waitpid returns 0 while the child runs, which leaves exit_ empty for a later call.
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
    // Polls with growing pauses of 1, 2, 4, 8, 16 and then 20 ms, each cut to the time left: a
    // short-lived child is noticed quickly and a long one costs few wake-ups.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // Tried before the deadline check, so a child that has ended is reaped even when the
        // deadline has already passed.
        if (auto e = tryWait()) return e;
        if (!deadline) return std::nullopt;
        if (Clock::now() >= *deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, *deadline - Clock::now()));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void Subprocess::signalGroup(int signal) {
    // With pid_ at -1 the negated value would be 1, and the signal would be aimed at process 1.
    if (pid_ <= 0) return;
    // The group outlives its leader while anything it started is still there.
    if (::kill(-pid_, signal) != 0 && !exit_) ::kill(pid_, signal);
}

Subprocess::Exit Subprocess::terminate(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return exit_.value_or(Exit{});
    signalGroup(SIGTERM);
    // If the child was reaped earlier, wait() returns the stored exit at once and the rest of its
    // group is still killed.
    if (auto e = wait(Clock::now() + grace)) {
        // Whatever the leader left behind in its group goes too.
        ::kill(-pid_, SIGKILL);
        return *e;
    }
    signalGroup(SIGKILL);
    // An Exit with both fields empty stands for a child not reaped in time; exit_ then stays
    // unset, and hasExited() remains false.
    return wait(Clock::now() + reapLimit).value_or(Exit{});
}

} // namespace quarry
