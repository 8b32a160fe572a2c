#include "cli/ProcessInterrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry {

namespace {

std::stop_source& interruptSource() {
    static auto* source = new std::stop_source;
    return *source;
}

std::atomic<int> received{0};
std::atomic<bool> idleNow{false};
// Set when main is done: a signal from now on changes nothing.
std::atomic<bool> finished{false};
// The handler's one way to the watcher: it may do nothing but write a byte.
int wakeRead = -1;
int wakeWrite = -1;

void onSignal(int signal) {
    int expected = 0;
    received.compare_exchange_strong(expected, signal);
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(wakeWrite, &byte, 1);
    errno = saved;
}

// Runs for the rest of the process; it only ever waits for the handler's byte.
void watch() {
    pollfd wake{wakeRead, POLLIN, 0};
    while (::poll(&wake, 1, -1) < 0 && errno == EINTR) {
    }
    if (finished) return;
    const int signal = received.load();
    QYLog::shared().log("cli", std::string("received ") +
                                   (signal == SIGINT ? "SIGINT" : "SIGTERM") + "; stopping");
    interruptSource().request_stop();
    // The operation stops its own children; whatever it does not reach is stopped here.
    Subprocess::terminateAllGroups(ProcessInterrupt::childGrace);
    // The program ends on its own once its operation has seen the stop; one that does not,
    // or that only waits for input, is ended here, its log flushed.
    const auto deadline = std::chrono::steady_clock::now() + ProcessInterrupt::exitDeadline;
    while (!idleNow && !finished && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (finished) return;
    std::fflush(stdout);
    std::fflush(stderr);
    QYLog::shared().drain(std::chrono::milliseconds(2000));
    ::_exit(128 + signal);
}

void startWatching() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wakeRead = fds[0];
    wakeWrite = fds[1];
    std::thread(watch).detach();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace

ProcessInterrupt::~ProcessInterrupt() {
    finished = true;
}

std::stop_token ProcessInterrupt::token() {
    static std::once_flag once;
    std::call_once(once, startWatching);
    return interruptSource().get_token();
}

void ProcessInterrupt::setIdle(bool idle) {
    idleNow = idle;
}

int ProcessInterrupt::exitStatus(int status) {
    const int signal = received.load();
    return signal ? 128 + signal : status;
}

} // namespace quarry
