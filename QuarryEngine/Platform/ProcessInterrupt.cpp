#include "QuarryEngine/Platform/ProcessInterrupt.h"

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

std::mutex& noticeMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::function<void(int)>& notice() {
    static auto* held = new std::function<void(int)>;
    return *held;
}

std::atomic<int> received{0};
std::atomic<bool> idleNow{false};
// Set when main is done: a signal from now on changes nothing.
std::atomic<bool> finished{false};
// Set once the watcher has stopped the child groups after a signal.
std::atomic<bool> childrenStopped{false};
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

const char* signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "SIGTERM";
    }
}

// Runs for the rest of the process; it only ever waits for the handler's byte.
void watch() {
    pollfd wake{wakeRead, POLLIN, 0};
    while (::poll(&wake, 1, -1) < 0 && errno == EINTR) {
    }
    if (finished) return;
    const int signal = received.load();
    QYLog::shared().log("process", std::string("received ") + signalName(signal) + "; stopping");
    interruptSource().request_stop();
    {
        std::lock_guard lock(noticeMutex());
        if (notice()) notice()(signal);
    }
    // The operation stops its own children; whatever it does not reach is stopped here.
    Subprocess::terminateAllGroups(ProcessInterrupt::childGrace);
    childrenStopped = true;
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
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

} // namespace

ProcessInterrupt::~ProcessInterrupt() {
    finish();
}

void ProcessInterrupt::finish() {
    // A program that ends while the watcher is still stopping its children waits for that, so
    // that nothing it started outlives it.
    const auto deadline =
        std::chrono::steady_clock::now() + childGrace + std::chrono::milliseconds(500);
    while (received.load() != 0 && !childrenStopped && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    finished = true;
}

std::stop_token ProcessInterrupt::token() {
    static std::once_flag once;
    std::call_once(once, startWatching);
    return interruptSource().get_token();
}

std::stop_token ProcessInterrupt::stopToken() {
    return interruptSource().get_token();
}

void ProcessInterrupt::setIdle(bool idle) {
    idleNow = idle;
}

void ProcessInterrupt::setNotice(std::function<void(int)> function) {
    std::lock_guard lock(noticeMutex());
    notice() = std::move(function);
}

void ProcessInterrupt::stopEverything() {
    interruptSource().request_stop();
    Subprocess::terminateAllGroups(childGrace);
}

int ProcessInterrupt::exitStatus(int status) {
    const int signal = received.load();
    return signal ? 128 + signal : status;
}

} // namespace quarry
