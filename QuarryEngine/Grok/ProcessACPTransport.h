#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryEngine/Grok/ACPTransport.h"
#include "QuarryEngine/Grok/GrokToolApproval.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry {

// The Grok CLI in its ACP mode as a child process: lines go to its standard input, its standard
// output comes back as lines (split at line feeds, blank and non-UTF-8 lines dropped; a line
// longer than the cap stops the agent and ends the stream), its standard error is read and
// discarded. One reader thread owns the child: it reads, notices the
// exit, and on terminate() stops the whole process group (SIGTERM, then SIGKILL after the grace
// period) and reaps it. Descriptors are closed only after that thread has finished.
class ProcessACPTransport final : public ACPTransport {
public:
    static constexpr std::size_t defaultMaxLineBytes = 16 * 1024 * 1024;

    struct Options {
        // A path (it contains "/"), or a command name that /usr/bin/env looks up.
        std::string command;
        std::string model;
        std::string cwd;
        // What the agent's environment is made from: these variables with `extraEnv` set into
        // them, then the product's secrets taken out.
        QuarryEnvironment environment;
        std::map<std::string, std::string> extraEnv;
        GrokToolApproval approval = GrokToolApproval::approveAll;
        std::chrono::milliseconds killGrace{2000};
        // How long one line may wait for an agent that does not read its input.
        std::chrono::milliseconds sendTimeout{10000};
        // The longest line the agent may write; past it the agent is stopped.
        std::size_t maxLineBytes = defaultMaxLineBytes;
    };

    // Starts the agent; the platform's launch error when it cannot be started.
    static Result<std::shared_ptr<ProcessACPTransport>, FileError> start(const Options& options);
    // The program, arguments, folder and environment the agent is started with.
    static Subprocess::Options launchOptions(const Options& options);

    ~ProcessACPTransport() override;
    ProcessACPTransport(const ProcessACPTransport&) = delete;
    ProcessACPTransport& operator=(const ProcessACPTransport&) = delete;

    void send(std::string_view line) override;
    std::shared_ptr<ACPLineChannel> inboundLines() override;
    void terminate() override;
    bool waitUntilEnded(std::chrono::milliseconds limit) override;

    pid_t pid() const { return pid_; }

private:
    struct State;
    ProcessACPTransport(std::shared_ptr<State> state, pid_t pid);

    std::shared_ptr<State> state_;
    pid_t pid_;
    std::thread reader_;
};

} // namespace quarry
