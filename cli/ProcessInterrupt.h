#pragma once

#include <chrono>
#include <stop_token>

namespace quarry {

// SIGINT and SIGTERM for the long operations of the program (a monitor run, the MCP server).
// Once an operation has asked for the token, the first signal stops that token and every child
// process group (SIGTERM, then SIGKILL); the program then ends in its own time with 130 or 143.
// If it has not ended by the deadline, the log is flushed and the process exits anyway. Before
// any operation asks, a signal ends the program at once, as it always did.
class ProcessInterrupt {
public:
    // How long the program has, after the signal, to end on its own.
    static constexpr std::chrono::seconds exitDeadline{10};
    // How long child groups get between SIGTERM and SIGKILL.
    static constexpr std::chrono::seconds childGrace{2};

    // Held by main for the program's life; after its destructor a signal changes nothing.
    ProcessInterrupt() = default;
    ~ProcessInterrupt();
    ProcessInterrupt(const ProcessInterrupt&) = delete;
    ProcessInterrupt& operator=(const ProcessInterrupt&) = delete;

    // Starts watching the signals (once) and gives the token they stop.
    static std::stop_token token();
    // 128 plus the signal when one was received, else `status`.
    static int exitStatus(int status);
    // Set while the program only waits for input (the MCP server between calls): a signal
    // then ends it at once, as nothing is under way.
    static void setIdle(bool idle);
};

} // namespace quarry
