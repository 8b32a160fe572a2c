#include <dlfcn.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "QuarryEngine/Platform/SubprocessDetail.h"

// How a child starts: the code it runs between its start and exec, the vfork-like start on a
// stack of its own, and the one thread that starts the children of every other thread.

namespace quarry {

namespace subprocess {

namespace {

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

} // namespace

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

namespace {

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

} // namespace

Started startOnSpawnThread(const ChildPlan& plan, std::shared_ptr<void> storage) {
    auto job = std::make_shared<SpawnThread::Job>();
    job->plan = plan;
    job->storage = std::move(storage);
    return SpawnThread::shared().start(job);
}

} // namespace subprocess

} // namespace quarry
