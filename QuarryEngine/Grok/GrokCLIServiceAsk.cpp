/*
 * Runs one turn and turns its outcome into a result. ask() catches exceptions around askUnguarded,
 * which checks the prompt and the CLI, looks up a saved session, counts the call and then picks a
 * path. warmPath returns nothing when its attempt fails, and the cold run may then take over;
 * coldPath always gives a result. Finished turns from both paths go through finishGrokAsk, which
 * writes the success or failure to the health record, while refusals return directly and are not
 * counted as failures.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Grok/GrokQuotaDetector.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Text/TextUtil.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Grok/GrokCLIServiceDetail.h"
#include "QuarryEngine/Grok/GrokToolApproval.h"
#include "QuarryEngine/Grok/WorkerSessionCapture.h"

// One-shot calls: a turn on a pooled warm agent, else (or when asked) one cold run of the CLI,
// each answer and failure counted in the health record.

namespace quarry {

namespace {

// Holds references to the state and the request, so it must not outlive the askUnguarded call that
// builds it. The two resume fields are set together, or both stay empty for a fresh call or when
// nothing was saved.
struct Call {
    const GrokCLIService::State& s;
    const GrokAskRequest& request;
    std::string workingDir;
    std::string trimmedPrompt;
    std::string composedPrompt;
    ToolInvocation invocation;
    GrokSessionRecord::Key key;
    std::optional<GrokSessionRecord> resumable;
    std::optional<std::string> resumeSessionId;
};

// Even a successful run can end as a failure here: when its diagnostics speak of a used-up quota,
// success is turned off and the error set, while the answer, session and exit code stay in the
// result.
GrokAskResult finishGrokAsk(const GrokCLIService::State& s, GrokAskResult result) {
    if (result.success) {
        // Only the diagnostic channels are read: an answer quotes posts and offers, whose words
        // ("credits", "billing") say nothing about the account.
        std::vector<std::string> texts;
        auto add = [&](const std::optional<std::string>& t) {
            if (!t) return;
            auto trimmed = Text::trimWhitespaceAndNewlines(*t);
            if (!trimmed.empty()) texts.push_back(std::move(trimmed));
        };
        add(result.stderr);
        if (result.error) add(result.error->message);
        std::string haystack;
        for (const auto& t : texts) {
            // The line break keeps the last word of one text from joining the first word of the
            // next and forming a false match.
            if (!haystack.empty()) haystack += '\n';
            haystack += t;
        }
        if (!GrokQuotaDetector::matchesQuota(haystack)) {
            s.health->recordBilledSuccess();
            return result;
        }
        auto error = grokcli::envelope(
            "GROK_RUN_FAILED",
            result.stderr.empty() ? "Grok credits or usage limit reached." : result.stderr, false,
            true);
        auto normalized = GrokQuotaDetector::normalized(error, result.stderr);
        s.health->recordFailure(normalized);
        result.success = false;
        result.error = normalized;
        return result;
    }
    auto error = result.error
                     ? *result.error
                     : grokcli::envelope("GROK_RUN_FAILED", "Grok call failed", false, false);
    auto normalized = GrokQuotaDetector::normalized(error, result.stderr);
    s.health->recordFailure(normalized);
    result.error = normalized;
    return result;
}

// The first cause that fits wins: sign-in, timeout, cancellation, then a general failure. A run
// that printed a sign-in error and then hung until the timeout is therefore reported as
// GROK_AUTH_REQUIRED, which tells the user what to do.
GrokAskResult commandFailure(const GrokCLIService::State& s, const CommandResult& run,
                             const GrokAskRequest& request, const std::string& workingDir) {
    auto haystack = Text::lowercased(run.standardOutput + "\n" + run.standardError);
    std::optional<ErrorEnvelope> error;
    if (s.manifest.setup && s.manifest.setup->loginFlow) {
        const auto& flow = *s.manifest.setup->loginFlow;
        for (const auto& pattern : flow.authErrorPatterns) {
            if (pattern.empty()) continue;
            // A number matches only as a whole token, so a post id is no sign-in failure.
            if (GrokQuotaDetector::containsFragment(haystack, Text::lowercased(pattern))) {
                error = grokcli::envelope("GROK_AUTH_REQUIRED", flow.instructions, true, false);
                break;
            }
        }
    }
    if (!error && run.timedOut)
        error = grokcli::envelope("GROK_TIMEOUT", "grok did not produce output before the timeout",
                                  false, true);
    if (!error && run.cancelled)
        error = grokcli::envelope("GROK_CANCELLED", "grok run was cancelled", false, true);
    if (!error) {
        // The most telling text is used: the launch error, else the trimmed error output, else the
        // exit status. Blank error output with status 2 gives "grok exited 2".
        std::string detail;
        if (run.launchError) {
            detail = *run.launchError;
        } else {
            detail = Text::trimWhitespaceAndNewlines(run.standardError);
            if (detail.empty())
                detail = "grok exited " + (run.exitCode ? std::to_string(*run.exitCode)
                                                        : std::string("without a status"));
        }
        bool manual = GrokCLIService::isFilesystemPermissionDenied(detail);
        error = grokcli::envelope("GROK_RUN_FAILED", detail, manual, !manual);
    }
    GrokAskResult r = grokcli::refusedResult(request, workingDir, *error);
    r.exitCode = run.exitCode;
    r.stderr = run.standardError;
    return r;
}

GrokAskResult coldPath(const Call& c, std::stop_token stop) {
    const auto& s = c.s;
    const auto& request = c.request;
    DriverManifest::ResolveContext context;
    context.prompt = c.composedPrompt;
    context.model = request.model;
    context.workingDir = c.workingDir;
    context.resumeSessionId = c.resumeSessionId;

    // Arguments for resuming are tried first, then those for a new session, and the plain
    // streaming ones last; each step applies only when the one before gave none.
    std::optional<std::vector<std::string>> chosen;
    if (c.resumable) chosen = s.manifest.resolvedSessionArgs(context, true);
    if (!chosen) chosen = s.manifest.resolvedSessionArgs(context, false);
    std::vector<std::string> args = chosen ? *chosen : s.manifest.resolvedStreamingArgs(context);

    // Removes only arguments exactly equal to the flag; other spellings from the manifest would
    // stay.
    if (request.enableWebSearch) std::erase(args, std::string("--disable-web-search"));
    // Turns over outside text that need no tools never run on an auto-approving CLI.
    if (toolApprovalFor(request.callKind) == GrokToolApproval::refuseAll)
        std::erase(args, std::string("--always-approve"));
    if (request.toolRestriction && !request.toolRestriction->empty()) {
        args.push_back("--tools");
        args.push_back(*request.toolRestriction);
    }
    if (request.maxTurns) {
        args.push_back("--max-turns");
        args.push_back(std::to_string(*request.maxTurns));
    }

    CommandRequest run;
    run.standardInput = s.manifest.stdinPrompt(context);
    run.env = grokcli::invokeEnv(s.manifest);
    // A limit out of range falls back to 300 seconds and is not clamped: 120 stays 120, but 0 or a
    // value above the longest limit becomes 300. The check comes before the conversion to
    // milliseconds, which multiplies by 1000.
    std::int64_t seconds = 300;
    // A manifest is a file: a limit beyond an hour (or one that would overflow) is not taken.
    if (s.manifest.invoke && s.manifest.invoke->timeoutSeconds > 0 &&
        s.manifest.invoke->timeoutSeconds <= DriverManifest::longestTimeoutSeconds)
        seconds = s.manifest.invoke->timeoutSeconds;
    run.timeout = std::chrono::seconds(seconds);
    run.workingDirectory = c.workingDir;
    // A resolved path is started directly, with each argument passed as it is. Otherwise the login
    // shell must find the command: -l and -i load the user's startup files, which may set PATH,
    // and -c takes one string. The words are quoted for that string, so spaces or a dollar sign in
    // a prompt stay literal.
    if (auto path = c.invocation.resolvedPath()) {
        run.command = *path;
        run.args = std::move(args);
    } else {
        std::vector<std::string> words{grokcli::commandText(c.invocation)};
        words.insert(words.end(), args.begin(), args.end());
        run.command = s.shellPath;
        run.args = {"-lic", GrokCLIService::shellCommandLine(words)};
    }

    auto ran = s.commandRunner->run(run, stop);
    // The absent exit code is tested before it is dereferenced, so the order of these conditions
    // matters.
    bool failed =
        ran.launchError || ran.timedOut || ran.cancelled || !ran.exitCode || *ran.exitCode != 0;
    if (failed) {
        // Any failure of a resumed run, a timeout or cancellation included, drops the saved
        // session, so that the next call does not try to resume it again.
        if (c.resumable) s.sessionStore->invalidate(c.key);
        return finishGrokAsk(s, commandFailure(s, ran, request, c.workingDir));
    }

    // Escape sequences are removed first, because both the answer and the session id are extracted
    // from this text.
    auto clean = TextUtil::stripANSI(ran.standardOutput);
    auto answer = Text::trimWhitespaceAndNewlines(TextUtil::extractGrokStreamingVisibleText(clean));
    std::optional<std::string> captured;
    if (s.manifest.session && s.manifest.session->capture)
        captured = WorkerSessionCapture::extract(*s.manifest.session->capture, clean);

    std::optional<GrokSessionRecord> stored;
    auto now = Timestamp::now();
    bool hasCapture = captured && !captured->empty();
    // A resumed session keeps its record and takes a new id only if one was captured. Without a
    // saved session a captured id starts a new record, and with neither nothing is stored. An
    // empty capture counts as none.
    if (c.resumable) {
        auto record = *c.resumable;
        record.lastUsedAt = now;
        record.lastPrompt = c.trimmedPrompt;
        if (hasCapture) record.vendorSessionId = *captured;
        stored = s.sessionStore->upsert(record);
    } else if (hasCapture) {
        stored = s.sessionStore->upsert(grokcli::newRecord(c.key, *captured, c.trimmedPrompt, now));
    }

    GrokAskResult r;
    r.success = true;
    r.answer = std::move(answer);
    r.contextId = request.contextId;
    r.model = request.model;
    r.workingDir = c.workingDir;
    r.resumed = c.resumeSessionId.has_value();
    r.resumeSessionIdUsed = c.resumeSessionId;
    r.capturedSessionId = captured;
    r.session = std::move(stored);
    // Any other status has already returned as a failure above.
    r.exitCode = 0;
    r.stderr = ran.standardError;
    return finishGrokAsk(s, std::move(r));
}

// The warm attempt: a result on success, none when the fallback applies.
std::optional<GrokAskResult> warmPath(const Call& c, std::stop_token stop) {
    const auto& s = c.s;
    const auto& request = c.request;
    // Failures below return before finishGrokAsk, so this function does not count them in the
    // health record; if a cold run follows, its outcome is what counts.
    auto pkey = grokcli::poolKey(c.key, request.callKind);
    auto got =
        s.warmPool->worker(pkey, grokcli::workerFactory(s, c.key, c.invocation, request.model,
                                                        c.workingDir, request.callKind));
    if (!got) {
        s.warmPool->shutdown(pkey);
        return std::nullopt;
    }
    // The fresh flag is passed on because a pooled worker can still hold a conversation after the
    // saved record was invalidated.
    auto turn = got.value()->ask(c.composedPrompt, request.fresh, Timestamp::now(), stop);
    if (!turn) {
        // An agent error or a turn already in flight leaves a sound agent behind.
        if (turn.error().condemnsWorker()) s.warmPool->shutdown(pkey);
        return std::nullopt;
    }
    const auto& t = turn.value();
    auto answer = Text::trimWhitespaceAndNewlines(TextUtil::stripANSI(t.answer));
    // Checked after stripping and trimming, so an answer of only escape codes or blanks counts as
    // empty. The worker is then dropped, and the caller can fall back.
    if (answer.empty()) {
        s.warmPool->shutdown(pkey);
        return std::nullopt;
    }
    auto now = Timestamp::now();
    GrokSessionRecord record;
    // Starting from the saved record keeps its other fields. The session id is overwritten because
    // the worker may have run the turn in a different session from the saved one.
    if (c.resumable) {
        record = *c.resumable;
        record.vendorSessionId = t.sessionId;
        record.lastUsedAt = now;
        record.lastPrompt = c.trimmedPrompt;
    } else {
        record = grokcli::newRecord(c.key, t.sessionId, c.trimmedPrompt, now);
    }
    GrokAskResult r;
    r.success = true;
    r.answer = std::move(answer);
    r.contextId = request.contextId;
    r.model = request.model;
    r.workingDir = c.workingDir;
    // Follows what the worker reports, not whether a saved record was found, unlike the cold path.
    r.resumed = t.resumedConversation;
    if (t.resumedConversation) r.resumeSessionIdUsed = t.sessionId;
    r.capturedSessionId = t.sessionId;
    r.session = s.sessionStore->upsert(record);
    r.warm = true;
    r.warmSessionReused = t.reusedWarmSession;
    return finishGrokAsk(s, std::move(r));
}

} // namespace

GrokAskResult GrokCLIService::ask(const GrokAskRequest& request, std::stop_token stop) const {
    try {
        return askUnguarded(request, stop);
    } catch (const std::exception& e) {
        // A fault below (a record that does not decode, say) ends this call, not its caller.
        return grokcli::refusedResult(
            request, grokcli::workingFolder(*state_, request.workingDir),
            grokcli::envelope("GROK_ERROR", std::string("Grok call failed: ") + e.what(), false,
                              true));
    } catch (...) {
        return grokcli::refusedResult(
            request, grokcli::workingFolder(*state_, request.workingDir),
            grokcli::envelope("GROK_ERROR", "Grok call failed.", false, true));
    }
}

GrokAskResult GrokCLIService::askUnguarded(const GrokAskRequest& request,
                                           std::stop_token stop) const {
    const auto& s = *state_;
    auto workingDir = grokcli::workingFolder(s, request.workingDir);
    // A blank prompt is refused before the probe, so it costs no look at the CLI and is not
    // counted as a call.
    auto trimmed = Text::trimWhitespaceAndNewlines(request.prompt);
    if (trimmed.empty())
        return grokcli::refusedResult(
            request, workingDir,
            grokcli::envelope("CLI_USAGE_ERROR", "prompt required", true, false));

    auto now = Timestamp::now();
    auto probe = s.detector.probe(s.manifest, request.model, std::nullopt, now, false);
    s.probeStore->save({probe}, now);
    if (auto refusal = grokcli::callReadinessFailure(s.manifest, probe, false))
        return grokcli::refusedResult(request, workingDir, *refusal);

    // Dereferencing the invocation relies on callReadinessFailure having refused a probe without
    // one. The composed prompt stays empty here and must be filled in before either path runs.
    Call c{s,
           request,
           workingDir,
           trimmed,
           {},
           *probe.invocation,
           grokcli::sessionKey(request.contextId, request.model, workingDir),
           std::nullopt,
           std::nullopt};
    // Invalidating the saved session and leaving both resume fields empty makes either path start
    // a new conversation.
    if (request.fresh) {
        s.sessionStore->invalidate(c.key);
    } else {
        c.resumable = s.sessionStore->resumable(c.key);
        if (c.resumable) c.resumeSessionId = c.resumable->vendorSessionId;
    }
    c.composedPrompt = composePrompt(trimmed, request.context);
    // Counted once, before the path is chosen, so a warm attempt followed by a cold run is still
    // one call. The size is that of the composed prompt, context included, and an absent turn
    // limit counts as 1.
    s.health->recordCall(request.callKind,
                         static_cast<std::int64_t>(Text::characterCount(c.composedPrompt)),
                         request.maxTurns.value_or(1));

    // A caller that does not prefer a warm turn gets the cold run whatever allowColdFallback says;
    // that flag matters only after a failed warm attempt.
    if (!request.preferWarm) return coldPath(c, stop);
    if (auto warm = warmPath(c, stop)) return *warm;
    // A stopped caller gets no cold run in place of the warm turn.
    if (stop.stop_requested())
        return grokcli::refusedResult(
            request, workingDir,
            grokcli::envelope("GROK_CANCELLED", "grok run was cancelled", false, true));
    if (request.allowColdFallback) return coldPath(c, stop);
    return grokcli::refusedResult(
        request, workingDir,
        grokcli::envelope("SEARCH_UNAVAILABLE",
                          "Search on X via Grok is temporarily unavailable. Please try "
                          "again later.",
                          false, true));
}

} // namespace quarry
