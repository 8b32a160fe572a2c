/*
 * Drives one long-lived agent through a transport and an ACP session, for collected and for
 * streamed turns. Both kinds go through beginTurn(), which starts the session when needed and
 * sends the prompt, then read events until the turn ends, and report the outcome to finishTurn().
 * That either counts the turn or, on a condemning error, shuts the worker down. Death is final:
 * once shutdown() has run, later calls fail with `disconnected`. The mutex guards just the
 * counters and flags and is released before calls into the session or transport.
 */
#include "QuarryEngine/Grok/WarmGrokWorker.h"

#include "QuarryEngine/Grok/ProcessACPTransport.h"

namespace quarry {

namespace {
using Clock = ACPTurnChannel::Clock;
// Beyond the session's own turn limit, before a consumer stops waiting for a turn's end.
constexpr auto kBackstopMargin = std::chrono::seconds(5);
} // namespace

WarmGrokLaunch WarmGrokLaunch::from(const DriverManifest& manifest, std::string command,
                                    std::string model, std::string cwd, GrokCallKind kind) {
    WarmGrokLaunch launch;
    launch.command = std::move(command);
    launch.model = std::move(model);
    launch.cwd = std::move(cwd);
    if (manifest.invoke) {
        launch.extraEnv = manifest.invoke->env;
        // Zero, negative or too large values leave the default of 300 seconds. The upper bound
        // also matters because the limit is held in nanoseconds, where a huge number of seconds
        // would overflow.
        if (manifest.invoke->timeoutSeconds > 0 &&
            manifest.invoke->timeoutSeconds <= DriverManifest::longestTimeoutSeconds)
            launch.turnTimeout = std::chrono::seconds(manifest.invoke->timeoutSeconds);
    }
    launch.approval = toolApprovalFor(kind);
    return launch;
}

// The session is built from the member transport_, which is declared before session_ and so
// already set; the parameter of that name has been moved from by then.
WarmGrokWorker::WarmGrokWorker(Key key, std::shared_ptr<ACPTransport> transport, std::string cwd,
                               Timestamp now, Options options)
    : key_(std::move(key)), transport_(std::move(transport)), cwd_(std::move(cwd)),
      options_(options),
      session_(transport_,
               ACPSession::Options{options.requestTimeout, options.turnTimeout, options.approval}),
      lastUsedAt_(now) {}

WarmGrokWorker::~WarmGrokWorker() {
    shutdown();
}

Result<std::shared_ptr<WarmGrokWorker>, FileError>
WarmGrokWorker::launch(const Key& key, const WarmGrokLaunch& launch, Timestamp now) {
    ProcessACPTransport::Options transportOptions;
    transportOptions.command = launch.command;
    transportOptions.model = launch.model;
    transportOptions.cwd = launch.cwd;
    transportOptions.environment = launch.environment;
    transportOptions.extraEnv = launch.extraEnv;
    transportOptions.approval = launch.approval;
    transportOptions.killGrace = launch.killGrace;
    std::shared_ptr<ProcessACPTransport> transport =
        QY_TRY(ProcessACPTransport::start(transportOptions));
    Options options;
    options.requestTimeout = launch.requestTimeout;
    options.turnTimeout = launch.turnTimeout;
    options.approval = launch.approval;
    // Longer than the grace before SIGKILL, so the wait also covers a forced kill: 2 s of grace
    // gives 5 s.
    options.reapWait = launch.killGrace + std::chrono::seconds(3);
    return std::make_shared<WarmGrokWorker>(key, std::move(transport), launch.cwd, now, options);
}

bool WarmGrokWorker::isDead() const {
    {
        std::lock_guard lock(mutex_);
        if (isDead_) return true;
    }
    // An agent that has gone away, also before the session was started, serves nothing more.
    return session_.isDisconnected() || transport_->inboundLines()->isEnded();
}

Timestamp WarmGrokWorker::lastUsedAt() const {
    std::lock_guard lock(mutex_);
    return lastUsedAt_;
}

int WarmGrokWorker::turnCount() const {
    std::lock_guard lock(mutex_);
    return turnCount_;
}

// The first caller does the work and later ones return at once, perhaps while the agent is still
// being reaped. The flags are set before the agent is stopped, so no new turn can start meanwhile,
// and the lock is released first so that isDead() and the counters do not block during the wait.
void WarmGrokWorker::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) return;
        shutDown_ = true;
        isDead_ = true;
    }
    transport_->terminate();
    session_.shutdown();
    transport_->waitUntilEnded(options_.reapWait);
}

Result<void, ACPError> WarmGrokWorker::ensureStarted() {
    {
        std::lock_guard lock(mutex_);
        if (isDead_) return ACPError::disconnected();
        if (started_) return {};
    }
    if (session_.isDisconnected()) return ACPError::disconnected();
    auto status = session_.start(cwd_);
    if (status) {
        std::lock_guard lock(mutex_);
        started_ = true;
        return status;
    }
    // A failed start is not retried: the worker is given up, and the next call gets `disconnected`
    // rather than this first error.
    shutdown();
    return status;
}

Result<WarmGrokSessionInfo, ACPError> WarmGrokWorker::warm(Timestamp now) {
    bool reused;
    {
        std::lock_guard lock(mutex_);
        // Read before ensureStarted(), which sets started_; read afterwards it would be true even
        // for the call that started the session.
        reused = started_;
    }
    QY_TRY(ensureStarted());
    int prior;
    {
        std::lock_guard lock(mutex_);
        lastUsedAt_ = now;
        prior = turnCount_;
    }
    auto sessionId = session_.currentSessionId();
    if (!sessionId) return ACPError::noSession();
    return WarmGrokSessionInfo{*sessionId, reused, prior};
}

Result<WarmGrokWorker::Prepared, ACPError>
WarmGrokWorker::beginTurn(std::string_view prompt, bool freshConversation, Timestamp now) {
    bool reused;
    {
        std::lock_guard lock(mutex_);
        reused = started_;
    }
    QY_TRY(ensureStarted());
    bool newConversation;
    int prior;
    {
        std::lock_guard lock(mutex_);
        // A conversation without a completed turn is as fresh as a new one.
        newConversation = freshConversation && turnCount_ > 0;
        // With 2 completed turns, a fresh request opens a new conversation and reports 0 prior
        // turns; a plain one stays in the old conversation and reports 2.
        prior = turnCount_;
    }
    if (newConversation) {
        QY_TRY(session_.startNewConversation(cwd_));
        std::lock_guard lock(mutex_);
        // Reset only after the new conversation is open; if opening it fails, the count still
        // describes the old one.
        turnCount_ = 0;
        prior = 0;
    }
    {
        std::lock_guard lock(mutex_);
        lastUsedAt_ = now;
    }
    auto sessionId = session_.currentSessionId();
    if (!sessionId) return ACPError::noSession();
    std::optional<Clock::time_point> backstop;
    // For a limit of 300 s the consumer gives up after 305 s, which leaves the session time to
    // report its own time-out first.
    if (options_.turnTimeout)
        backstop = Clock::now() +
                   std::chrono::duration_cast<Clock::duration>(*options_.turnTimeout) +
                   kBackstopMargin;
    return Prepared{session_.prompt(prompt), *sessionId, reused, prior, backstop};
}

// Counts only turns that ended without an error. An error that does not condemn the worker leaves
// it usable, with the count unchanged.
void WarmGrokWorker::finishTurn(const std::optional<ACPError>& error) {
    if (!error) {
        std::lock_guard lock(mutex_);
        ++turnCount_;
        return;
    }
    // A timed-out turn or a lost agent: nothing more can be trusted of this agent.
    if (error->condemnsWorker()) shutdown();
}

Result<WarmGrokTurnResult, ACPError> WarmGrokWorker::ask(std::string_view prompt,
                                                         bool freshConversation, Timestamp now,
                                                         std::stop_token stop) {
    // The agent may be in the middle of anything: only stopping it ends the turn on time.
    std::stop_callback onStop(stop, [this] { shutdown(); });
    // If the stop was requested before the call, the callback has already run in its constructor,
    // and this fails with `disconnected` before a prompt is sent.
    Prepared p = QY_TRY(beginTurn(prompt, freshConversation, now));
    WarmGrokTurnResult result;
    result.sessionId = p.sessionId;
    result.reusedWarmSession = p.reused;
    result.resumedConversation = p.priorTurnCount > 0;
    for (;;) {
        auto item = p.turn.next(p.backstop);
        if (auto* event = std::get_if<ACPTurnEvent>(&item)) {
            switch (event->kind) {
            case ACPTurnEvent::Kind::answerDelta:
                result.answer += event->text;
                break;
            case ACPTurnEvent::Kind::reasoningDelta:
                result.reasoning += event->text;
                break;
            case ACPTurnEvent::Kind::toolActivity:
                result.tools.push_back(event->text);
                break;
            }
            continue;
        }
        // What is not an event finishes the turn: Ended carries its own error or none, and passing
        // the backstop is turned into a time-out error.
        std::optional<ACPError> error;
        if (auto* ended = std::get_if<ACPTurnStream::Ended>(&item))
            error = ended->error;
        else
            error = ACPError::requestTimedOut("session/prompt");
        finishTurn(error);
        // The pieces gathered so far are dropped on an error; a partial answer is not returned.
        if (error) return *error;
        return result;
    }
}

WarmGrokTurnStream WarmGrokWorker::stream(std::string prompt, bool freshConversation,
                                          Timestamp now) {
    // Needs a worker owned by a shared_ptr. The stream shares that ownership, so the worker stays
    // alive as long as the stream does.
    return WarmGrokTurnStream(shared_from_this(), std::move(prompt), freshConversation, now);
}

WarmGrokTurnStream::WarmGrokTurnStream(std::shared_ptr<WarmGrokWorker> worker, std::string prompt,
                                       bool freshConversation, Timestamp now)
    : worker_(std::move(worker)), prompt_(std::move(prompt)), fresh_(freshConversation), now_(now),
      flags_(std::make_unique<Flags>()) {}

// Leaves the source with null pointers, so its destructor does not shut down the worker that now
// serves this stream.
WarmGrokTurnStream::WarmGrokTurnStream(WarmGrokTurnStream&& other) noexcept
    : worker_(std::move(other.worker_)), prompt_(std::move(other.prompt_)), fresh_(other.fresh_),
      now_(other.now_), turn_(std::move(other.turn_)), backstop_(other.backstop_),
      ended_(std::move(other.ended_)), flags_(std::move(other.flags_)) {}

WarmGrokTurnStream::~WarmGrokTurnStream() {
    // Applies as well to a stream whose next() was never called: dropping it shuts the worker
    // down.
    if (worker_ && flags_ && !flags_->finished.load()) cancel();
}

void WarmGrokTurnStream::cancel() {
    if (!worker_ || !flags_ || flags_->finished.load()) return;
    // Set before the shutdown, so a next() that the shutdown wakes sees the flag.
    flags_->cancelled.store(true);
    worker_->shutdown();
}

WarmGrokTurnStream::Item WarmGrokTurnStream::end(std::optional<ACPError> error) {
    ended_ = Ended{std::move(error)};
    // From here on cancel() and the destructor leave the worker alone, so it can serve further
    // turns.
    flags_->finished.store(true);
    return *ended_;
}

WarmGrokTurnStream::Item WarmGrokTurnStream::next() {
    if (ended_) return *ended_;
    if (!worker_ || !flags_) return Ended{ACPError::disconnected()};
    if (flags_->cancelled.load()) return end(ACPError::disconnected());
    if (!turn_) {
        auto prepared = worker_->beginTurn(prompt_, fresh_, now_);
        // No turn ran, so finishTurn() is not called.
        if (!prepared) return end(prepared.error());
        turn_.emplace(prepared.value().turn);
        backstop_ = prepared.value().backstop;
    }
    auto item = turn_->next(backstop_);
    if (std::holds_alternative<ACPTurnEvent>(item)) {
        // An event that arrives after the cancel is dropped.
        if (flags_->cancelled.load()) return end(ACPError::disconnected());
        return item;
    }
    std::optional<ACPError> error;
    if (auto* ended = std::get_if<Ended>(&item))
        error = ended->error;
    else
        error = ACPError::requestTimedOut("session/prompt");
    // A cancelled turn is not counted, even if it had just ended well; cancel() itself stops the
    // worker.
    if (flags_->cancelled.load())
        error = ACPError::disconnected();
    else
        worker_->finishTurn(error);
    return end(std::move(error));
}

} // namespace quarry
