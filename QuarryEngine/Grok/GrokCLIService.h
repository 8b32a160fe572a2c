#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "QuarryCore/Driver/DriverManifest.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Grok/GrokAskRequest.h"
#include "QuarryCore/Grok/GrokAskResult.h"
#include "QuarryCore/Grok/GrokSessionRecord.h"
#include "QuarryCore/Grok/GrokSessionsJSON.h"
#include "QuarryCore/Grok/GrokWarmRequest.h"
#include "QuarryCore/Grok/GrokWarmResult.h"
#include "QuarryCore/Setup/ToolProbeRecord.h"
#include "QuarryEngine/Grok/ACPError.h"
#include "QuarryEngine/Grok/ACPTransport.h"
#include "QuarryEngine/Grok/ACPTurnEvent.h"
#include "QuarryEngine/Grok/CLIDetector.h"
#include "QuarryEngine/Grok/Channel.h"
#include "QuarryEngine/Grok/CommandRunner.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokSessionStore.h"
#include "QuarryEngine/Grok/ToolProbeStore.h"
#include "QuarryEngine/Grok/WarmGrokWorker.h"
#include "QuarryEngine/Grok/WarmGrokWorkerPool.h"
#include "QuarryEngine/Platform/Files.h"

namespace quarry {

// Why a streamed call was refused before its turn began.
struct GrokCLIStreamingError {
    enum class Kind { readiness, invalidPrompt };
    Kind kind = Kind::invalidPrompt;
    // readiness: the gate's envelope.
    std::optional<ErrorEnvelope> envelope;

    static GrokCLIStreamingError readiness(ErrorEnvelope envelope) {
        return {Kind::readiness, std::move(envelope)};
    }
    static GrokCLIStreamingError invalidPrompt() { return {Kind::invalidPrompt, std::nullopt}; }
    bool operator==(const GrokCLIStreamingError&) const = default;
};

// The consumer stopped the stream, or the producing side was stopped, before the turn ended.
struct GrokStreamCancelled {
    bool operator==(const GrokStreamCancelled&) const = default;
};

// How a streamed call can end with an error: a refusal, the agent's or the session's error, the
// agent that could not be started, or a cancellation.
using GrokStreamError =
    std::variant<GrokCLIStreamingError, ACPError, FileError, GrokStreamCancelled>;

// A readable text for any stream error.
std::string describe(const GrokStreamError& error);

using GrokTurnEventChannel = Channel<ACPTurnEvent, GrokStreamError>;

// The events of one streamed call, in order; buffered without bound, it always ends, normally or
// with an error. Read by one consumer. Letting it go (or cancel()) before its end stops the turn:
// the key's worker is then shut down, so the agent does not run on unwatched.
class GrokAskStream {
public:
    using Item = GrokTurnEventChannel::Item;
    using Ended = GrokTurnEventChannel::Ended;
    using TimedOut = GrokTurnEventChannel::TimedOut;

    GrokAskStream(std::shared_ptr<GrokTurnEventChannel> channel, std::jthread producer);
    GrokAskStream(GrokAskStream&&) noexcept = default;
    GrokAskStream& operator=(GrokAskStream&&) noexcept = default;
    ~GrokAskStream();

    // The next event or the end (repeated once reached); TimedOut only when the deadline passes.
    // Without a deadline it still returns: the request and turn limits end every stream.
    Item next(std::optional<GrokTurnEventChannel::Clock::time_point> deadline = std::nullopt);
    // Stops the producer; the stream then ends (with GrokStreamCancelled unless it had ended).
    void cancel();

private:
    std::shared_ptr<GrokTurnEventChannel> channel_;
    std::jthread producer_;
};

// The one gateway through which the program talks to the user's Grok CLI for a model turn: one-
// shot calls (warm over a pooled ACP agent, or cold as one CLI run), streamed turns, warm-up,
// detection and the saved vendor sessions. A value: copies share the stores, the pool and the
// factory, and any copy may be used from any thread at once. Nothing is thrown outward.
class GrokCLIService {
public:
    // Makes the transport of a new warm worker from how the agent is to be started; the
    // platform's launch error when it cannot start.
    using WarmTransportFactory = std::function<Result<std::shared_ptr<ACPTransport>, FileError>(
        const WarmGrokLaunch& launch)>;

    struct Parts {
        std::shared_ptr<CommandRunner> commandRunner;
        // Absent: the default detector over the same runner and shell, in the Scratch folder.
        std::optional<CLIDetector> detector;
        std::shared_ptr<ToolProbeStore> probeStore;
        std::shared_ptr<GrokSessionStore> sessionStore;
        DriverManifest manifest;
        // Absent: the login shell of the service's environment (LoginShell::defaultPath).
        std::optional<std::string> shellPath;
        std::shared_ptr<WarmGrokWorkerPool> warmPool;
        // Absent: agents started as child processes (ProcessACPTransport).
        WarmTransportFactory warmTransportFactory;
        // Absent: the record in the support folder of the service's environment.
        std::shared_ptr<GrokHealth> health;
        // How long the agent may take to answer initialize and session/new.
        std::chrono::nanoseconds requestTimeout = std::chrono::seconds(30);
        // How long the agent is given to end once asked to.
        std::chrono::milliseconds killGrace{2000};
    };

    // `environment` is what the Grok children's environments are made from, and whose support
    // folder holds the scratch folder; a caller always names it, so no service reads the
    // process behind its caller's back.
    GrokCLIService(QuarryEnvironment environment, Parts parts);

    // The production wiring over the support folder of `environment`: a subprocess runner, the
    // probe store on Setup/probes.json, the session store on GrokSessions, the built-in Grok
    // manifest, the process's warm pool, agents as child processes, and `health` (absent: the
    // record in that support folder).
    static GrokCLIService makeDefault(const QuarryEnvironment& environment,
                                      std::shared_ptr<GrokHealth> health = nullptr);

    // One turn; every outcome, refusals included, is a result. Stopping `stop` ends the warm turn
    // (its agent is stopped) or the cold run: GROK_CANCELLED.
    GrokAskResult ask(const GrokAskRequest& request, std::stop_token stop = {}) const;

    // One turn on a pooled warm worker, its events handed on as they come. Returns at once.
    GrokAskStream askStreaming(const GrokAskRequest& request) const;

    // Starts, or finds, the warm worker of a context before any prompt is sent.
    GrokWarmResult warm(const GrokWarmRequest& request) const;
    // Probes the Grok CLI (with its smoke test when `full`) and stores the probe.
    ToolProbeRecord detect(bool full, const std::string& model) const;
    // The saved sessions of one context, or of every context when absent.
    GrokSessionsJSON sessions(const std::optional<std::string>& contextId) const;
    // Invalidates the matching saved sessions of a context; returns those records.
    GrokSessionsJSON forget(const std::string& contextId, const std::optional<std::string>& model,
                            const std::optional<std::string>& workingDir) const;

    // Stops and reaps every warm agent of this service's pool. Call it when the program ends
    // (command line exit, the MCP server's end of input, app quit).
    void shutdownAll() const;
    // The same for the process's shared pool, for programs that never built a service.
    static void shutdownSharedPool();

    // Whole number of workers in the pool, dead ones included.
    std::size_t warmWorkerCount() const;

    // "Context:\n", the trimmed context, "\n\nRequest:\n" and the prompt when the context holds
    // more than blanks; else the prompt.
    static std::string composePrompt(const std::string& prompt,
                                     const std::optional<std::string>& context);
    // The words as one line for a shell: each single-quoted, every "'" written as "'\''".
    static std::string shellCommandLine(const std::vector<std::string>& words);
    // A text that names a file-system permission problem.
    static bool isFilesystemPermissionDenied(std::string_view text);

    const DriverManifest& manifest() const;
    const std::string& shellPath() const;
    // The health record every call of this service counts in.
    const std::shared_ptr<GrokHealth>& health() const;

    // The shared parts; defined where the service is implemented.
    struct State;

private:
    // ask() without its guard against an exception from below.
    GrokAskResult askUnguarded(const GrokAskRequest& request, std::stop_token stop) const;

    std::shared_ptr<const State> state_;
};

} // namespace quarry
