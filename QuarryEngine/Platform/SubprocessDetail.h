#pragma once

// Shared by the Subprocess*.cpp files only: how a child is started, and the small rules the
// handle and the run share.

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace quarry {

namespace subprocess {

template <class TimePoint> int remainingMs(std::optional<TimePoint> deadline, int cap) {
    if (!deadline) return cap;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - TimePoint::clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(std::min<long long>(left.count(), cap));
}

inline void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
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

// A started child's pid, or the errno of the step that failed.
struct Started {
    pid_t pid = -1;
    int error = 0;
};

// Starts the child as vfork does (sharing memory, this thread held until the child execs or
// exits), on a stack of its own. A child that failed is reaped here.
Started startChild(ChildPlan& plan);

// The same start made by the one thread that lives as long as the process (the parent-death
// signal goes out when the starting thread ends). `storage` keeps alive what the plan points
// into, also when the caller gives up waiting.
Started startOnSpawnThread(const ChildPlan& plan, std::shared_ptr<void> storage);

} // namespace subprocess

} // namespace quarry
