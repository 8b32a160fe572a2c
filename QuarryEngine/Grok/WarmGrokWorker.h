#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "QuarryCore/Driver/DriverManifest.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Grok/GrokCallKind.h"
#include "QuarryCore/Grok/GrokSessionRecord.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryEngine/Grok/ACPSession.h"
#include "QuarryEngine/Grok/GrokToolApproval.h"
#include "QuarryEngine/Platform/Files.h"

namespace quarry {

// The result of warming a worker.
struct WarmGrokSessionInfo {
    std::string sessionId;
    bool reusedWarmSession = false; // the worker had been started before this call
    int priorTurnCount = 0;         // turns completed in the current agent session
    bool operator==(const WarmGrokSessionInfo&) const = default;
};

// The result of one collected turn.
struct WarmGrokTurnResult {
    std::string answer;    // every answer piece, joined
    std::string reasoning; // every reasoning piece, joined
    std::vector<std::string> tools;
    std::string sessionId;
    bool reusedWarmSession = false;
    // The turn continued a conversation that already had a completed turn.
    bool resumedConversation = false;
    bool operator==(const WarmGrokTurnResult&) const = default;
};

class WarmGrokWorker;

// The events of one streamed warm turn. The turn starts on the first next(); a stream let go of
// (or cancelled) before its end shuts its worker down, so the agent does not run on unwatched.
class WarmGrokTurnStream {
public:
    using Item = ACPTurnStream::Item;
    using Ended = ACPTurnStream::Ended;

    WarmGrokTurnStream(std::shared_ptr<WarmGrokWorker> worker, std::string prompt,
                       bool freshConversation, Timestamp now);
    WarmGrokTurnStream(WarmGrokTurnStream&& other) noexcept;
    WarmGrokTurnStream& operator=(WarmGrokTurnStream&&) = delete;
    WarmGrokTurnStream(const WarmGrokTurnStream&) = delete;
    ~WarmGrokTurnStream();

    // The next event or the end (repeated once reached). Never TimedOut.
    Item next();
    // May be called from any thread; the stream then ends with `disconnected`.
    void cancel();

private:
    std::shared_ptr<WarmGrokWorker> worker_;
    std::string prompt_;
    bool fresh_;
    Timestamp now_;
    std::optional<ACPTurnStream> turn_;
    std::optional<ACPTurnChannel::Clock::time_point> backstop_;
    std::optional<Ended> ended_;
    struct Flags {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
    };
    std::unique_ptr<Flags> flags_;
    Item end(std::optional<ACPError> error);
};

// How to start one warm agent, from the probe's command text and the driver manifest.
struct WarmGrokLaunch {
    std::string command; // the invocation's path or command name
    std::string model;
    std::string cwd;
    std::map<std::string, std::string> extraEnv; // the manifest's invoke env
    // The variables the agent's environment is made from (`extraEnv` set into them, the
    // product's secrets taken out).
    QuarryEnvironment environment;
    GrokToolApproval approval = GrokToolApproval::approveAll;
    std::chrono::nanoseconds requestTimeout = std::chrono::seconds(30);
    std::chrono::nanoseconds turnTimeout = std::chrono::seconds(defaultTurnTimeoutSeconds);
    std::chrono::milliseconds killGrace{2000};

    // The turn limit when the manifest gives none.
    static constexpr std::int64_t defaultTurnTimeoutSeconds = 300;

    // The manifest's invoke env and timeoutSeconds (as the turn limit), and the approval that
    // `kind` calls for.
    static WarmGrokLaunch from(const DriverManifest& manifest, std::string command,
                               std::string model, std::string cwd, GrokCallKind kind);
};

// One warm Grok agent for one session key: starts its ACP session on first use, runs turns
// (collected or streamed), opens fresh conversations, and gives itself up when the agent can no
// longer be trusted. Whenever it becomes dead its agent process is stopped and reaped.
class WarmGrokWorker : public std::enable_shared_from_this<WarmGrokWorker> {
public:
    using Key = GrokSessionRecord::Key;
    struct Options {
        std::chrono::nanoseconds requestTimeout = std::chrono::seconds(30);
        std::optional<std::chrono::nanoseconds> turnTimeout =
            std::chrono::seconds(WarmGrokLaunch::defaultTurnTimeoutSeconds);
        GrokToolApproval approval = GrokToolApproval::approveAll;
        // How long shutdown() waits for the agent process to be reaped.
        std::chrono::milliseconds reapWait{5000};
    };

    WarmGrokWorker(Key key, std::shared_ptr<ACPTransport> transport, std::string cwd, Timestamp now,
                   Options options);
    WarmGrokWorker(Key key, std::shared_ptr<ACPTransport> transport, std::string cwd, Timestamp now)
        : WarmGrokWorker(std::move(key), std::move(transport), std::move(cwd), now, Options{}) {}
    ~WarmGrokWorker();
    WarmGrokWorker(const WarmGrokWorker&) = delete;
    WarmGrokWorker& operator=(const WarmGrokWorker&) = delete;

    // Starts the agent process (ProcessACPTransport) and a worker over it.
    static Result<std::shared_ptr<WarmGrokWorker>, FileError>
    launch(const Key& key, const WarmGrokLaunch& launch, Timestamp now);

    Result<WarmGrokSessionInfo, ACPError> warm(Timestamp now);
    // Stopping `stop` shuts the worker down, so the turn ends at once with `disconnected`.
    Result<WarmGrokTurnResult, ACPError> ask(std::string_view prompt, bool freshConversation,
                                             Timestamp now, std::stop_token stop = {});
    WarmGrokTurnStream stream(std::string prompt, bool freshConversation, Timestamp now);

    bool isIdle(Timestamp since) const { return lastUsedAt() < since; }
    // Ends the worker for good: the agent is stopped and reaped, work in flight fails with
    // `disconnected`. Harmless when repeated.
    void shutdown();

    const Key& key() const { return key_; }
    GrokToolApproval approval() const { return options_.approval; }
    // Also true once the agent has gone away by itself.
    bool isDead() const;
    Timestamp lastUsedAt() const;
    int turnCount() const;

private:
    friend class WarmGrokTurnStream;
    struct Prepared {
        ACPTurnStream turn;
        std::string sessionId;
        bool reused;
        int priorTurnCount;
        // Past this, a turn the session did not end is given up (the session's own limit
        // comes first).
        std::optional<ACPTurnChannel::Clock::time_point> backstop;
    };
    Result<void, ACPError> ensureStarted();
    // Start-up, a fresh conversation when asked, lastUsedAt, the session id check; then the turn.
    Result<Prepared, ACPError> beginTurn(std::string_view prompt, bool freshConversation,
                                         Timestamp now);
    void finishTurn(const std::optional<ACPError>& error);

    const Key key_;
    const std::shared_ptr<ACPTransport> transport_;
    const std::string cwd_;
    const Options options_;
    ACPSession session_;

    mutable std::mutex mutex_;
    bool started_ = false;
    int turnCount_ = 0;
    bool isDead_ = false;
    bool shutDown_ = false;
    Timestamp lastUsedAt_;
};

} // namespace quarry
