/*
 * Runs each streamed call on a thread of its own, with a shared channel as the link to the
 * consumer. The thread checks the prompt, probes the tool, takes a worker, forwards the turn's
 * events and stores the session, and each way out closes the channel with its reason. Several
 * closes may follow one another, so the code needs the first one to count. A cancel asks the
 * thread to stop and closes the channel without waiting for it.
 */
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Grok/GrokCLIServiceDetail.h"

// Streamed calls: the stream a consumer reads, and the producer that runs one turn on a pooled
// warm agent and hands on its events as they come.

namespace quarry {

// ---- Stream ---------------------------------------------------------------------------------

std::string describe(const GrokStreamError& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, GrokCLIStreamingError>) {
                if (e.kind == GrokCLIStreamingError::Kind::invalidPrompt) return "prompt required";
                // A readiness error shows the refusal's own message; the fixed text stands in when
                // no envelope is attached.
                return e.envelope ? e.envelope->message : "grok is not ready";
            } else if constexpr (std::is_same_v<E, ACPError>) {
                return e.description();
            } else if constexpr (std::is_same_v<E, FileError>) {
                return e.message;
            } else {
                return "cancelled";
            }
        },
        error);
}

GrokAskStream::GrokAskStream(std::shared_ptr<GrokTurnEventChannel> channel, std::jthread producer)
    : channel_(std::move(channel)), producer_(std::move(producer)) {}

// Cancelling before the join matters, since the join would otherwise last for the whole turn. It
// can still block for a while: the probe is not handed the stop token, so a stop during it is
// noticed only afterwards.
GrokAskStream::~GrokAskStream() {
    cancel();
    if (producer_.joinable()) producer_.join();
}

GrokAskStream::Item
GrokAskStream::next(std::optional<GrokTurnEventChannel::Clock::time_point> deadline) {
    // A stream without a channel, such as one that was moved from, reports cancelled instead of
    // dereferencing null.
    if (!channel_) return Ended{GrokStreamCancelled{}};
    return channel_->pop(deadline);
}

void GrokAskStream::cancel() {
    // request_stop runs registered callbacks on the calling thread, so the turn's cancel is called
    // from the consumer's thread before the channel is closed.
    if (producer_.joinable()) producer_.request_stop();
    // Whatever the producer does next, the stream has ended for the consumer.
    if (channel_) channel_->close(GrokStreamCancelled{});
}

// ---- Streaming ------------------------------------------------------------------------------

namespace {

void emitStreamingAsk(const GrokCLIService::State& s, const GrokAskRequest& request,
                      GrokTurnEventChannel& out, std::stop_token stop) {
    auto workingDir = grokcli::workingFolder(s, request.workingDir);
    auto trimmed = Text::trimWhitespaceAndNewlines(request.prompt);
    // A prompt of nothing but whitespace ends here, before a probe is run or a session is dropped.
    if (trimmed.empty()) {
        out.close(GrokCLIStreamingError::invalidPrompt());
        return;
    }
    auto now = Timestamp::now();
    auto probe = s.detector.probe(s.manifest, request.model, std::nullopt, now, false);
    // Saved before the verdict, so that a probe which leads to a refusal is recorded too.
    s.probeStore->save({probe}, now);
    if (auto refusal = grokcli::callReadinessFailure(s.manifest, probe, true)) {
        out.close(GrokCLIStreamingError::readiness(*refusal));
        return;
    }
    auto key = grokcli::sessionKey(request.contextId, request.model, workingDir);
    // The old session is dropped before the turn runs, so it stays dropped even if this call fails
    // later.
    if (request.fresh) s.sessionStore->invalidate(key);
    auto composed = GrokCLIService::composePrompt(trimmed, request.context);
    if (stop.stop_requested()) {
        out.close(GrokStreamCancelled{});
        return;
    }

    auto pkey = grokcli::poolKey(key, request.callKind);
    auto fail = [&](GrokStreamError error, bool keepWorker) {
        // The worker is shut down before the stream ends, so a consumer that retries on seeing the
        // end does not race with this shutdown.
        if (!keepWorker) s.warmPool->shutdown(pkey);
        out.close(std::move(error));
    };
    auto got =
        s.warmPool->worker(pkey, grokcli::workerFactory(s, key, *probe.invocation, request.model,
                                                        workingDir, request.callKind));
    if (!got) return fail(got.error(), false);

    // Declared outside the block so that it outlives the stop callback, whose destructor waits for
    // a cancel running on another thread. A stop that came before the callback was registered is
    // not lost: its constructor then calls cancel at once.
    auto turn = got.value()->stream(composed, request.fresh, Timestamp::now());
    {
        // The consumer that lets go stops the turn at once, also while it waits for the agent.
        std::stop_callback onStop(stop, [&turn] { turn.cancel(); });
        for (;;) {
            auto item = turn.next();
            // Checked before the item is looked at, so a turn that finishes just as the consumer
            // lets go still counts as cancelled, stores no session and gives up its worker.
            if (stop.stop_requested()) return fail(GrokStreamCancelled{}, false);
            if (auto* event = std::get_if<ACPTurnEvent>(&item)) {
                out.push(std::move(*event));
                continue;
            }
            const auto& ended = std::get<WarmGrokTurnStream::Ended>(item);
            if (ended.error) {
                // A failed turn does not always mean a broken agent; only an error that condemns
                // the worker costs the pool its warm process.
                bool keep = !ended.error->condemnsWorker();
                return fail(*ended.error, keep);
            }
            break;
        }
    }
    // Supplies the session id for the record. If it fails, the stream ends with an error although
    // the turn's events were already handed on.
    auto info = got.value()->warm(Timestamp::now());
    if (!info) return fail(info.error(), !info.error().condemnsWorker());
    // Stored before the close, so a consumer that sees the end can count on the upsert having been
    // made. The record keeps the trimmed prompt, without the context that was composed into it.
    s.sessionStore->upsert(
        grokcli::newRecord(key, info.value().sessionId, trimmed, Timestamp::now()));
    out.close();
}

} // namespace

GrokAskStream GrokCLIService::askStreaming(const GrokAskRequest& request) const {
    auto channel = std::make_shared<GrokTurnEventChannel>();
    // The thread owns copies of the service, the request and the channel pointer, because it runs
    // on after this method has returned and the caller's objects may be gone.
    std::jthread producer([service = *this, request, channel](std::stop_token stop) {
        // A fault below (a record that does not decode, say) ends this stream, not the program.
        try {
            emitStreamingAsk(*service.state_, request, *channel, stop);
        } catch (const std::exception& e) {
            channel->close(FileError{0, std::string("Grok call failed: ") + e.what()});
        } catch (...) {
            channel->close(FileError{0, "Grok call failed."});
        }
        // Ends exactly once whatever happened above.
        channel->close(GrokStreamCancelled{});
    });
    return GrokAskStream(std::move(channel), std::move(producer));
}

} // namespace quarry
