#include "QuarryEngine/Grok/ProcessACPTransport.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Grok/GrokChildEnvironment.h"

namespace quarry {

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kPollSliceMs = 100;
// Reads taken from the agent's output before the reader looks at the stop flag and its other
// pipes again, so that an agent that never stops writing cannot hold it.
constexpr int kReadsPerWake = 64;
} // namespace

struct ProcessACPTransport::State {
    explicit State(Subprocess spawned) : child(std::move(spawned)) {}
    ~State() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // Touched only by the reader thread once it runs.
    Subprocess child;
    std::string buffer;
    std::size_t maxLineBytes = ProcessACPTransport::defaultMaxLineBytes;

    const std::shared_ptr<ACPLineChannel> inbound = std::make_shared<ACPLineChannel>();
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    int wakeFd = -1;
    std::chrono::milliseconds killGrace{2000};
    std::chrono::milliseconds sendTimeout{10000};

    std::atomic<bool> stopRequested{false};
    std::mutex stdinLock;

    std::mutex endLock;
    std::condition_variable endChanged;
    bool ended = false;

    // False once the unfinished line has grown past the cap.
    bool ingest(const char* bytes, std::size_t count) {
        // Only the new bytes can hold a line feed: the rest was scanned before.
        std::size_t scanFrom = buffer.size();
        buffer.append(bytes, count);
        std::size_t start = 0;
        for (;;) {
            const auto nl = buffer.find('\n', scanFrom);
            if (nl == std::string::npos) break;
            std::string line = buffer.substr(start, nl - start);
            start = nl + 1;
            scanFrom = start;
            if (!Text::isValidUTF8(line) || Text::isBlank(line)) continue;
            inbound->push(std::move(line));
        }
        buffer.erase(0, start);
        return buffer.size() <= maxLineBytes;
    }

    enum class Output { open, ended, overlong };

    // Reads what the pipe holds now, a bounded amount at a time.
    Output readOutput() {
        char chunk[65536];
        for (int reads = 0; reads < kReadsPerWake && !stopRequested.load(); ++reads) {
            const ssize_t n = ::read(stdoutFd, chunk, sizeof chunk);
            if (n > 0) {
                if (!ingest(chunk, static_cast<std::size_t>(n))) return Output::overlong;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Output::open;
            return Output::ended;
        }
        return Output::open;
    }

    bool discardErrors() {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(stderrFd, chunk, sizeof chunk);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    void run() {
        bool exitedByItself = false;
        try {
            exitedByItself = pump();
        } catch (...) {
            // An agent whose output cannot be handled any more is stopped like one that floods.
        }
        inbound->close();
        if (!exitedByItself) child.terminate(killGrace);
        {
            std::lock_guard lock(endLock);
            ended = true;
        }
        endChanged.notify_all();
    }

    // Reads the agent's output until it ends or a stop is asked for; whether the agent exited
    // by itself.
    bool pump() {
        bool outputOpen = stdoutFd >= 0;
        bool errorsOpen = stderrFd >= 0;
        bool exitedByItself = false;
        while (!stopRequested.load()) {
            if (child.tryWait()) {
                // What the agent wrote before it exited is still delivered.
                if (outputOpen) readOutput();
                exitedByItself = true;
                break;
            }
            pollfd fds[3];
            nfds_t count = 0;
            if (outputOpen) fds[count++] = {stdoutFd, POLLIN, 0};
            if (errorsOpen) fds[count++] = {stderrFd, POLLIN, 0};
            fds[count++] = {wakeFd, POLLIN, 0};
            if (::poll(fds, count, kPollSliceMs) <= 0) continue;
            for (nfds_t i = 0; i < count; ++i) {
                if (!fds[i].revents) continue;
                if (fds[i].fd == stdoutFd && outputOpen) {
                    const Output read = readOutput();
                    if (read == Output::overlong) {
                        // An agent whose line never ends cannot be understood any more.
                        buffer.clear();
                        buffer.shrink_to_fit();
                        stopRequested.store(true);
                    } else if (read == Output::ended) {
                        outputOpen = false;
                        inbound->close();
                    }
                } else if (fds[i].fd == stderrFd && errorsOpen) {
                    errorsOpen = discardErrors();
                } else if (fds[i].fd == wakeFd) {
                    eventfd_t value;
                    ::eventfd_read(wakeFd, &value);
                }
            }
        }
        return exitedByItself;
    }
};

Subprocess::Options ProcessACPTransport::launchOptions(const Options& options) {
    Subprocess::Options launch;
    std::vector<std::string> agentArgs = {"agent", "--model", options.model};
    if (options.approval != GrokToolApproval::refuseAll) agentArgs.push_back("--always-approve");
    agentArgs.push_back("stdio");
    if (options.command.find('/') != std::string::npos) {
        launch.executable = options.command;
        launch.arguments = std::move(agentArgs);
    } else {
        launch.executable = "/usr/bin/env";
        launch.arguments.push_back(options.command);
        launch.arguments.insert(launch.arguments.end(), agentArgs.begin(), agentArgs.end());
    }
    if (!options.cwd.empty()) launch.workingDirectory = options.cwd;
    launch.environment = GrokChildEnvironment::make(options.environment, options.extraEnv);
    launch.pipeStandardInput = true;
    return launch;
}

Result<std::shared_ptr<ProcessACPTransport>, FileError>
ProcessACPTransport::start(const Options& options) {
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) return FileError::fromErrno(errno);
    auto spawned = Subprocess::spawn(launchOptions(options));
    if (!spawned.ok()) {
        ::close(wakeFd);
        return spawned.error();
    }
    auto state = std::make_shared<State>(std::move(spawned).value());
    state->wakeFd = wakeFd;
    state->stdinFd = state->child.standardInput();
    state->stdoutFd = state->child.standardOutput();
    state->stderrFd = state->child.standardError();
    state->killGrace = options.killGrace;
    state->sendTimeout = options.sendTimeout;
    state->maxLineBytes = options.maxLineBytes;
    const pid_t pid = state->child.pid();
    return std::shared_ptr<ProcessACPTransport>(new ProcessACPTransport(std::move(state), pid));
}

ProcessACPTransport::ProcessACPTransport(std::shared_ptr<State> state, pid_t pid)
    : state_(std::move(state)), pid_(pid) {
    reader_ = std::thread([state = state_] { state->run(); });
}

ProcessACPTransport::~ProcessACPTransport() {
    terminate();
    if (!reader_.joinable()) return;
    // The reader gives up on a child that cannot be reaped; past that, it is left to end on its
    // own (it holds its own share of the state).
    if (waitUntilEnded(state_->killGrace + Subprocess::reapLimit + std::chrono::seconds(2)))
        reader_.join();
    else
        reader_.detach();
}

void ProcessACPTransport::send(std::string_view line) {
    State& s = *state_;
    if (s.stopRequested.load() || s.stdinFd < 0 || !Text::isValidUTF8(line)) return;
    std::lock_guard lock(s.stdinLock);
    const auto deadline = Clock::now() + s.sendTimeout;
    // A dead agent's pipe gives EPIPE; the signal that comes with it is held back for this
    // thread and taken away, so it can never end the program.
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    while (!line.empty() && !s.stopRequested.load()) {
        const ssize_t n = ::write(s.stdinFd, line.data(), line.size());
        if (n > 0) {
            line.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            pollfd p{s.stdinFd, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), kPollSliceMs)));
            continue;
        }
        if (n < 0 && errno == EPIPE) {
            timespec zero{0, 0};
            sigtimedwait(&pipeOnly, nullptr, &zero);
        }
        break;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

std::shared_ptr<ACPLineChannel> ProcessACPTransport::inboundLines() {
    return state_->inbound;
}

void ProcessACPTransport::terminate() {
    state_->stopRequested.store(true);
    ::eventfd_write(state_->wakeFd, 1);
    state_->inbound->close();
}

bool ProcessACPTransport::waitUntilEnded(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->endLock);
    return state_->endChanged.wait_for(lock, limit, [&] { return state_->ended; });
}

} // namespace quarry
