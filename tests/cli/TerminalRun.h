#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry::testing {

// What one run of the real quarryctl on a pseudo-terminal gave: standard output and error
// both went to the terminal, with the terminal's "\r\n" read back as "\n".
struct TerminalRun {
    int status = -1;
    std::string text;
};

// Runs quarryctl with `words` on a new pseudo-terminal `columns` wide (0 leaves its size unset),
// standard input from /dev/null, in exactly `environment`. The child is killed and reaped if it
// outlives `timeout`.
inline TerminalRun runOnTerminal(const QuarryEnvironment& environment,
                                 const std::vector<std::string>& words, unsigned short columns,
                                 std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::vector<std::string> envText = environment.block();
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText{QUARRYCTL_PATH};
    argText.insert(argText.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = columns ? 40 : 0;
    TerminalRun run;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::close(master);
        ::close(slave);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(slave);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
        const auto n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break; // EIO once the child and its descendants closed the terminal
        run.text.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string text;
    for (std::size_t i = 0; i < run.text.size(); ++i) {
        if (run.text[i] == '\r' && i + 1 < run.text.size() && run.text[i + 1] == '\n') continue;
        text += run.text[i];
    }
    run.text = std::move(text);
    return run;
}

} // namespace quarry::testing
