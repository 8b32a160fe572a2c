/*
 * Takes a claimed run as far as a stored record marked running, or ends it early with a failed
 * result. The order in `starting` matters: the gate is asked before the store gives up the
 * monitor, the query is worked out from that monitor, and the run's lock is taken before its
 * record is written. Later phases rely on the monitor, query, record and lock left in the shared
 * state. A nullopt return means go on; a result means the run is over. Operators the composer gave
 * are kept on the monitor, so the next run finds them stored and need not compose.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Drafting/MonitorOperatorComposer.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Monitor/MonitorRunState.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"
#include "QuarryEngine/Monitor/RunLockFile.h"
#include "QuarryEngine/Store/LeadStore.h"

// The run's start: the Grok health gate, the monitor as stored, its X operators and the record
// that says the run is running.

namespace quarry {

std::optional<MonitorRunResult> MonitorRunner::starting(RunState& state) const {
    const MonitorRunRequest& request = state.request;
    MonitorRunActivityRecorder& recorder = state.recorder;
    // Builds a record that is already finished, with an empty query, zero counts and one error. It
    // takes the monitor's id from the request because `state.monitor` is still empty when either
    // refusal happens.
    auto refusedRecord = [&](Timestamp finishedAt, const ErrorEnvelope& error) {
        return MonitorRun{runId(request.monitorId),
                          request.monitorId,
                          state.startedAt,
                          finishedAt,
                          MonitorRunStatus::failed,
                          "",
                          std::nullopt,
                          std::nullopt,
                          0,
                          0,
                          0,
                          {error},
                          std::nullopt};
    };
    recorder.record(ActivityKind::phaseChanged, std::nullopt, "queued");

    // This budget serves the gate alone and `state.budget` is left untouched. The preferences must
    // be loaded by now, which runClaimed does just before calling.
    const GrokCallBudget budget = GrokCallBudget::inForce(GrokPreferencesFile::currentBudget(),
                                                          state.preferences.economyMode);
    GrokHealthGateDecision gate = health().gateDecision(request.force, budget, store_->runs());
    if (!gate.allowed) {
        // A blocked quota and an open circuit share one code: circuitOpen alone gives
        // GROK_QUOTA_EXCEEDED, while a refusal with neither flag gives GROK_RUN_FAILED.
        const bool blocked = gate.snapshot.quotaBlocked || gate.snapshot.circuitOpen;
        ErrorEnvelope error = ErrorEnvelope::fromCatalog(
            blocked ? "GROK_QUOTA_EXCEEDED" : "GROK_RUN_FAILED",
            gate.reason.value_or("Monitors are paused until Grok is available again."));
        // The clock can be set back during a run; taking the later time keeps the finish from
        // falling before the start.
        state.run = refusedRecord(std::max(env_.clock(), state.startedAt), error);
        monitorrun::saveEndedRun(*store_, state.run);
        // Events have to be recorded before `state.result`, which gathers them as they stand at
        // that moment.
        recorder.record(ActivityKind::phaseChanged, std::nullopt, "failed");
        recorder.record(ActivityKind::legFailed, "grok", error.message);
        return state.result(false, error);
    }

    std::optional<Monitor> loaded = store_->monitor(request.monitorId);
    if (!loaded) {
        ErrorEnvelope error = ErrorEnvelope::fromCatalog("MONITOR_NOT_FOUND",
                                                         "Monitor not found: " + request.monitorId);
        // Not stored: there is no monitor to hold it.
        state.run = refusedRecord(state.startedAt, error);
        recorder.record(ActivityKind::phaseChanged, std::nullopt, "failed");
        recorder.record(ActivityKind::legFailed, "monitor", error.message);
        return state.result(false, error);
    }
    state.monitor = std::move(*loaded);
    const Monitor& monitor = state.monitor;
    monitorrun::logRun("monitor=" + monitor.id + " name=" + monitor.name + " start");
    recorder.record(ActivityKind::legStarted, "operators", "Preparing X operators");

    // A steady clock, so a change of the system time cannot distort the measured duration, which
    // is used for the log only.
    const auto composeStart = std::chrono::steady_clock::now();
    state.effectiveQuery = effectiveQuery(monitor, request.model, request.fresh, state.stop);
    const auto composeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - composeStart)
                               .count();
    // A blank query does not end the run: it is logged and the phase carries on to the running
    // record.
    if (!Text::isBlank(state.effectiveQuery)) {
        monitorrun::logRun("monitor=" + monitor.id + " operators(" + std::to_string(composeMs) +
                           "ms): " + state.effectiveQuery);
    } else {
        monitorrun::logRun("monitor=" + monitor.id +
                           " WARNING compose returned EMPTY query after " +
                           std::to_string(composeMs) + "ms \u2014 search will match nothing");
    }
    recorder.record(ActivityKind::legDone, "operators", "X operators ready", state.effectiveQuery);

    // From here `state.run.id` is set, so a later failure closes this record instead of making a
    // new one. The finish time stays empty until then.
    state.run = MonitorRun{runId(monitor.id),
                           monitor.id,
                           state.startedAt,
                           std::nullopt,
                           MonitorRunStatus::running,
                           state.effectiveQuery,
                           std::nullopt,
                           std::nullopt,
                           0,
                           0,
                           0,
                           {},
                           std::nullopt};
    // The lock is taken under the run's id, so the record has to be built first.
    state.lock = RunLockFile::hold(supportFolder_, state.run.id);
    // A stopped composer gave the fallback, which a cancelled run does not keep.
    const bool keepComposed = !Text::isBlank(state.effectiveQuery) &&
                              (!monitor.operators || Text::isBlank(*monitor.operators)) &&
                              !state.stop.stop_requested();
    // The running record and the composed operators in one write.
    bool composedKept = false;
    // No posts are caught yet, hence the empty list. The callback gets the monitor as stored, or
    // null, and returns whether it changed it.
    auto recorded = store_->recordRun(
        monitor.id, {}, state.startedAt, state.run,
        [&](const std::vector<CaughtPostUpsertResult>&, Monitor* stored, MonitorRun&) {
            composedKept = keepComposed && stored && keepComposedOperators(state, *stored);
            return composedKept;
        });
    // The callback runs before the outcome of the write is known, so `composedKept` alone does not
    // prove that the operators were stored.
    if (composedKept && recorded.ok())
        monitorrun::logRun("monitor=" + monitor.id + " persisted composed operators");
    recorder.record(ActivityKind::phaseChanged, std::nullopt, "running");
    return std::nullopt;
}

bool MonitorRunner::keepComposedOperators(const RunState& state, Monitor& stored) {
    // On the monitor as stored now, not the copy loaded at the start: an edit made while the
    // composer worked survives, and a monitor deleted meanwhile stays deleted.
    if (stored.operators && !Text::isBlank(*stored.operators)) return false;
    stored.operators = state.effectiveQuery;
    // The run's start, the same time that recordRun is given, not the moment of the write.
    stored.updatedAt = state.startedAt;
    return true;
}

// Picks the first source that is not blank: stored operators, the composer, then the deterministic
// form. Stored " cats " gives "cats" without a composer call, even when `fresh` is set; stored "
// " trims to nothing and goes on to the composer.
std::string MonitorRunner::effectiveQuery(const Monitor& monitor, const std::string& model,
                                          bool fresh, std::stop_token stop) const {
    if (monitor.operators) {
        std::string stored = Text::trimWhitespaceAndNewlines(*monitor.operators);
        if (!stored.empty()) return stored;
    }
    if (compose_) {
        MonitorOperatorSuggestResult composed = compose_(
            MonitorOperatorSuggestRequest{monitor.find, monitor.filters, model, fresh}, stop);
        if (composed.operators) {
            std::string text = Text::trimWhitespaceAndNewlines(*composed.operators);
            if (!text.empty()) return text;
        }
    }
    // Reached when there is no composer, or when it returned no operators or only blanks.
    return MonitorOperatorComposer::deterministicOperators(monitor.find, monitor.filters);
}

} // namespace quarry
