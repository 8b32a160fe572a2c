#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

namespace quarry {

// SIGINT, SIGTERM and SIGHUP for the long operations of a program (a monitor run, the MCP
// server, the window, the windowless pass). Once the program has asked for the token, the first
// signal stops that token and every child process group (SIGTERM, then SIGKILL); the program
// then ends in its own time with 128 plus the signal. If it has not ended by the deadline, the
// log is flushed and the process exits anyway. Before anything asks, a signal ends the program
// at once, as it always did.
//
// The handler only writes a byte to a pipe; a watcher thread does the rest, so nothing that is
// unsafe in a signal handler runs in one.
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
    // The same token without starting to watch: for work that stops with the program when
    // the program watches signals or quits (a run started from the window).
    static std::stop_token stopToken();
    // 128 plus the signal when one was received, else `status`.
    static int exitStatus(int status);
    // Set while the program only waits for input (the MCP server between calls): a signal
    // then ends it at once, as nothing is under way.
    static void setIdle(bool idle);

    // Called once on the watcher thread when a signal has stopped the token, before the child
    // groups are stopped: for a program with an event loop to leave it. Cleared by an empty
    // function; never called after that returns.
    static void setNotice(std::function<void(int signal)> notice);

    // What a signal does, asked for by the program itself (a Quit): stops the token, then every
    // child group still there, on the calling thread within `childGrace`.
    static void stopEverything();

    // The program is about to end: once the watcher has stopped the child groups (within
    // `childGrace` and a little), a signal changes nothing any more. The destructor does this.
    static void finish();
};

} // namespace quarry
