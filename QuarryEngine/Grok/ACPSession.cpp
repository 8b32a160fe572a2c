/*
 * Runs a conversation with an agent over a line transport: one reader thread handles what comes in
 * while callers send and wait. start() launches that thread, then sends initialize and
 * session/new; prompt() needs the session id this yields. Requests and turns draw ids from one
 * counter, and handle() uses the id to find either the open turn, whose channel it closes, or the
 * waiter that request() sleeps on. Shared state sits in Core under one mutex, which is released
 * before a line is sent. End of input, an exception and shutdown() all lead to handleDisconnect(),
 * which ends whatever is still open.
 */
#include "QuarryEngine/Grok/ACPSession.h"

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <type_traits>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

namespace {
using Clock = std::chrono::steady_clock;
// How often the reader looks at the turn's deadline while no line arrives.
constexpr auto kReaderSlice = std::chrono::milliseconds(100);

// Maps an agent update to what the turn's reader sees, or to nothing when the kind is unknown or
// there is no text or label to show.
std::optional<ACPTurnEvent> eventFor(const ACP::SessionUpdate& update) {
    using K = ACP::SessionUpdateKind;
    if (!update.kind) return std::nullopt;
    const bool hasText = update.text && !update.text->empty();
    switch (*update.kind) {
    case K::message:
        if (hasText) return ACPTurnEvent::answerDelta(*update.text);
        return std::nullopt;
    case K::thought:
    case K::plan:
        if (hasText) return ACPTurnEvent::reasoningDelta(*update.text);
        return std::nullopt;
    // An update with text is shown as reasoning; one without text is treated like a tool call and
    // shows its title and status.
    case K::toolCallUpdate:
        if (hasText) return ACPTurnEvent::reasoningDelta(*update.text);
        [[fallthrough]];
    case K::toolCall: {
        auto label = ACPSession::toolLabel(update.title, update.status);
        if (label.empty()) return std::nullopt;
        return ACPTurnEvent::toolActivity(std::move(label));
    }
    }
    return std::nullopt;
}
} // namespace

// Held by shared_ptr from both the session and the reader thread. transport and options are const
// and read without the lock; the mutable fields after the mutex are guarded by it.
struct ACPSession::Core {
    Core(std::shared_ptr<ACPTransport> t, Options o) : transport(std::move(t)), options(o) {}

    const std::shared_ptr<ACPTransport> transport;
    const Options options;

    struct Waiter {
        std::optional<ACP::Inbound> answer;
        std::optional<ACPError> error;
        // Either an answer or an error finishes a waiter, and the first one to arrive stays.
        bool done() const { return answer || error; }
    };
    struct Turn {
        std::int64_t id = 0;
        std::shared_ptr<ACPTurnChannel> events;
        // Empty when no turn time-out is set; such a turn ends only by its answer or a disconnect.
        std::optional<Clock::time_point> deadline;
    };

    mutable std::mutex mutex;
    // Shared by all waiting requests, so it is signalled with notify_all and each waiter checks
    // its own entry.
    std::condition_variable answered;
    std::int64_t nextId = 0;
    std::optional<std::string> sessionId;
    bool started = false;
    bool disconnected = false;
    std::map<std::int64_t, Waiter> pending;
    std::optional<Turn> activeTurn;

    // Sends one request and waits, within the request time-out, for its answer.
    Result<ACP::Inbound, ACPError> request(const char* method,
                                           const std::function<std::string(std::int64_t)>& build) {
        std::unique_lock lock(mutex);
        if (disconnected) return ACPError::disconnected();
        // Ids start at 1 and are not reused, so a late answer cannot be taken for the answer to a
        // newer request.
        const std::int64_t id = ++nextId;
        pending[id];
        const std::string line = build(id);
        // The reader needs this mutex to store the answer, so it must not be held while sending.
        lock.unlock();
        // The waiter is registered before the line leaves, so its answer always finds it.
        transport->send(line);
        lock.lock();
        const auto deadline =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(options.requestTimeout);
        // The predicate covers an answer that came before the wait began, as well as spurious
        // wake-ups.
        answered.wait_until(lock, deadline, [&] { return pending[id].done(); });
        Waiter waiter = std::move(pending[id]);
        // Removed on a time-out too; an answer that arrives later finds no entry and is ignored.
        pending.erase(id);
        if (waiter.error) return *waiter.error;
        if (waiter.answer) return *waiter.answer;
        return ACPError::requestTimedOut(method);
    }

    Result<void, ACPError> openSession(std::string_view cwd) {
        const std::string folder(cwd);
        const ACP::Inbound answer = QY_TRY(
            request("session/new", [&](std::int64_t id) { return ACP::sessionNew(id, folder); }));
        const auto* result = std::get_if<ACP::Result>(&answer);
        // A refusal from the agent ends up here as well: a Failure is not a Result, so it is
        // reported as noSession, without the agent's code.
        if (!result || !result->sessionId) return ACPError::noSession();
        std::lock_guard lock(mutex);
        sessionId = result->sessionId;
        return {};
    }

    void handle(ACP::Inbound inbound) {
        // Filled under the lock but sent after it, so a slow transport does not hold up callers
        // that need the state.
        std::optional<std::string> reply;
        {
            std::lock_guard lock(mutex);
            std::visit(
                [&](auto& message) {
                    using M = std::decay_t<decltype(message)>;
                    if constexpr (std::is_same_v<M, ACP::Result>) {
                        // The turn is looked up first because it has no entry in `pending`. Its
                        // result closes the stream without an error and frees the slot for the
                        // next prompt.
                        if (activeTurn && activeTurn->id == message.id) {
                            activeTurn->events->close();
                            activeTurn.reset();
                        } else if (auto it = pending.find(message.id);
                                   it != pending.end() && !it->second.done()) {
                            it->second.answer = message;
                        }
                    } else if constexpr (std::is_same_v<M, ACP::Failure>) {
                        auto error = ACPError::agentError(message.code, message.message);
                        if (activeTurn && activeTurn->id == message.id) {
                            // Ends this turn only; the session stays connected and can take
                            // another prompt.
                            activeTurn->events->close(error);
                            activeTurn.reset();
                        } else if (auto it = pending.find(message.id);
                                   it != pending.end() && !it->second.done()) {
                            it->second.error = error;
                        }
                    } else if constexpr (std::is_same_v<M, ACP::Update>) {
                        // Updates carry no request id: all that arrive during a turn are its.
                        if (activeTurn) {
                            if (auto event = eventFor(message.update))
                                activeTurn->events->push(std::move(*event));
                        }
                    } else if constexpr (std::is_same_v<M, ACP::ServerRequest>) {
                        // The agent's request gets an empty result at once, so it is not left
                        // waiting for a reply.
                        reply = ACP::emptyResult(message.id);
                    } else if constexpr (std::is_same_v<M, ACP::PermissionRequest>) {
                        if (!grantsToolCall(options.permissions, message.toolKind)) {
                            reply = ACP::permissionRefusal(message.id, message.options);
                        } else {
                            // If no allow option can be picked from those offered, the id
                            // "allow-once" is sent.
                            reply = ACP::permissionResult(
                                message.id,
                                ACP::chooseAllowOption(message.options).value_or("allow-once"));
                        }
                    }
                },
                inbound);
        }
        answered.notify_all();
        if (reply) transport->send(*reply);
    }

    void expireTurn() {
        // Clearing the turn lets a new prompt in. The agent's late answer to the old id then
        // matches neither a turn nor a waiter and is dropped.
        std::lock_guard lock(mutex);
        if (activeTurn && activeTurn->deadline && Clock::now() >= *activeTurn->deadline) {
            activeTurn->events->close(ACPError::requestTimedOut("session/prompt"));
            activeTurn.reset();
        }
    }

    Clock::time_point nextWake() const {
        // The wait is capped because a turn may begin while the reader is already asleep, and its
        // deadline must still be noticed. With 30 ms left the reader wakes after 30 ms; with 5 s
        // left, after 100 ms.
        auto wake = Clock::now() + kReaderSlice;
        std::lock_guard lock(mutex);
        if (activeTurn && activeTurn->deadline && *activeTurn->deadline < wake)
            wake = *activeTurn->deadline;
        return wake;
    }

    void handleDisconnect() {
        {
            std::lock_guard lock(mutex);
            // Set before anything is released, so later calls to request() and prompt() fail at
            // once. It is never reset. Running this twice, from shutdown() and again from the
            // reader, is harmless: the second pass finds nothing open.
            disconnected = true;
            if (activeTurn) {
                activeTurn->events->close(ACPError::disconnected());
                activeTurn.reset();
            }
            // A waiter that already has its answer keeps it, even if its caller has not woken yet.
            for (auto& [id, waiter] : pending)
                if (!waiter.done()) waiter.error = ACPError::disconnected();
        }
        answered.notify_all();
    }

    void read(std::stop_token stop) {
        // An exception that left the thread function would call std::terminate.
        try {
            pump(stop);
        } catch (...) {
            // A line that cannot be handled ends the session like an agent that went away.
        }
        handleDisconnect();
    }

    void pump(std::stop_token stop) {
        auto inbound = transport->inboundLines();
        // The logged gap is the time since the previous line, and for the first line the time
        // since the reader began.
        auto previous = Clock::now();
        while (!stop.stop_requested()) {
            auto item = inbound->pop(nextWake(), stop);
            if (auto* line = std::get_if<std::string>(&item)) {
                const auto now = Clock::now();
                const double seconds = std::chrono::duration<double>(now - previous).count();
                previous = now;
                QYLog::shared().debug("acp.in", [&] {
                    char elapsed[32];
                    std::snprintf(elapsed, sizeof elapsed, "+%.2fs ", seconds);
                    return std::string(elapsed) + Text::prefixCharacters(*line, 220);
                });
                // A line that does not parse is skipped and the session goes on.
                if (auto parsed = ACP::parse(*line)) handle(std::move(*parsed));
            } else if (std::holds_alternative<ACPLineChannel::Ended>(item)) {
                break;
            } else {
                // Neither a line nor the end: the wait ran out or a stop was asked for, and the
                // loop condition deals with the latter.
                expireTurn();
            }
        }
    }
};

ACPSession::ACPSession(std::shared_ptr<ACPTransport> transport, Options options)
    : core_(std::make_shared<Core>(std::move(transport), options)) {}

ACPSession::~ACPSession() {
    // Comes before the join so that blocked callers are released and the reader has been told to
    // stop; joining first could wait for as long as the agent stays connected.
    shutdown();
    if (reader_.joinable()) reader_.join();
}

Result<void, ACPError> ACPSession::start(std::string_view cwd) {
    {
        // Check and set happen under one lock, so two concurrent calls cannot start two readers.
        // The lock ends with this block because request() takes the same mutex.
        std::lock_guard lock(core_->mutex);
        if (core_->started) return {};
        core_->started = true;
        // The reader shares the core, never this object, so it never ends the session itself.
        reader_ = std::jthread([core = core_](std::stop_token stop) { core->read(stop); });
    }
    const ACP::Inbound init =
        QY_TRY(core_->request("initialize", [](std::int64_t id) { return ACP::initialize(id); }));
    // A Failure is an answer like any other to request(), so the agent's refusal has to be turned
    // into an error here.
    if (const auto* failure = std::get_if<ACP::Failure>(&init))
        return ACPError::agentError(failure->code, failure->message);
    return core_->openSession(cwd);
}

Result<void, ACPError> ACPSession::startNewConversation(std::string_view cwd) {
    // Copied out so that the lock is free again before start() or openSession() takes it;
    // std::mutex cannot be locked twice by one thread.
    bool started;
    {
        std::lock_guard lock(core_->mutex);
        started = core_->started;
    }
    if (!started) return start(cwd);
    return core_->openSession(cwd);
}

std::optional<std::string> ACPSession::currentSessionId() const {
    std::lock_guard lock(core_->mutex);
    return core_->sessionId;
}

ACPTurnStream ACPSession::prompt(std::string_view text) {
    // A stream is returned in every case: a prompt that cannot be sent gets a channel already
    // closed with the reason.
    auto events = std::make_shared<ACPTurnChannel>();
    std::string line;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->disconnected) {
            events->close(ACPError::disconnected());
        } else if (core_->activeTurn) {
            events->close(ACPError::turnInFlight());
        } else if (!core_->sessionId) {
            events->close(ACPError::noSession());
        } else {
            Core::Turn turn{++core_->nextId, events, std::nullopt};
            if (core_->options.turnTimeout)
                turn.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   *core_->options.turnTimeout);
            line = ACP::sessionPrompt(turn.id, *core_->sessionId, text);
            // Registered before the line is sent, so even the first update finds the turn.
            core_->activeTurn = std::move(turn);
        }
    }
    // Still empty when the prompt was refused above, and then nothing goes out.
    if (!line.empty()) core_->transport->send(line);
    return ACPTurnStream(std::move(events));
}

void ACPSession::shutdown() {
    {
        std::lock_guard lock(core_->mutex);
        // Under the lock because start() assigns reader_ under it.
        reader_.request_stop();
    }
    // Called after the lock is released, since it takes the same mutex. Waiting callers are freed
    // here without waiting for the reader to finish.
    core_->handleDisconnect();
}

bool ACPSession::isDisconnected() const {
    std::lock_guard lock(core_->mutex);
    return core_->disconnected;
}

std::string ACPSession::toolLabel(const std::optional<std::string>& title,
                                  const std::optional<std::string>& status) {
    std::string label;
    for (const auto* part : {&title, &status}) {
        if (!*part) continue;
        auto trimmed = Text::trimWhitespaceAndNewlines(**part);
        if (trimmed.empty()) continue;
        if (!label.empty()) label += " \u00B7 ";
        label += trimmed;
    }
    return label;
}

} // namespace quarry
