#include "QuarryEngine/Grok/GrokCLIService.h"

#include <algorithm>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Driver/ShellWords.h"
#include "QuarryCore/Grok/GrokQuotaDetector.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Text/TextUtil.h"
#include "QuarryEngine/Grok/GrokToolApproval.h"
#include "QuarryEngine/Grok/ProcessACPTransport.h"
#include "QuarryEngine/Grok/SubprocessCommandRunner.h"
#include "QuarryEngine/Grok/WorkerSessionCapture.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/LoginShell.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

struct GrokCLIService::State {
    std::shared_ptr<CommandRunner> commandRunner;
    CLIDetector detector;
    std::shared_ptr<ToolProbeStore> probeStore;
    std::shared_ptr<GrokSessionStore> sessionStore;
    DriverManifest manifest;
    std::string shellPath;
    std::shared_ptr<WarmGrokWorkerPool> warmPool;
    WarmTransportFactory warmTransportFactory;
    std::shared_ptr<GrokHealth> health;
    std::chrono::nanoseconds requestTimeout;
    std::chrono::milliseconds killGrace;
    // What the warm agents' environments are made from.
    QuarryEnvironment environment;
    // Where a call without a working folder runs.
    std::filesystem::path scratch;
};

namespace {

constexpr std::string_view kSourceId = "grok";
constexpr std::string_view kDefaultInstallMessage = "Install the Grok CLI, then run `grok login`.";

ErrorEnvelope envelope(std::string code, std::string message, bool requiresManual, bool retryable) {
    ErrorEnvelope e;
    e.code = std::move(code);
    e.message = std::move(message);
    e.requiresManual = requiresManual;
    e.retryable = retryable;
    return e;
}

std::string workingFolder(const GrokCLIService::State& s,
                          const std::optional<std::string>& requested) {
    return requested ? *requested : QuarryPaths::ensureDirectory(s.scratch).string();
}

// The executable's path, or the command name for a login-shell invocation.
std::string commandText(const ToolInvocation& invocation) {
    if (auto path = invocation.resolvedPath()) return *path;
    return std::get<ToolInvocation::LoginShell>(invocation.value).commandName;
}

std::map<std::string, std::string> invokeEnv(const DriverManifest& manifest) {
    return manifest.invoke ? manifest.invoke->env : std::map<std::string, std::string>{};
}

GrokSessionRecord::Key sessionKey(const std::string& contextId, const std::string& model,
                                  const std::string& workingDir) {
    return {contextId, std::string(kSourceId), model, workingDir};
}

GrokSessionRecord newRecord(const GrokSessionRecord::Key& key, std::string vendorSessionId,
                            std::optional<std::string> lastPrompt, Timestamp at) {
    GrokSessionRecord r;
    r.id = Crypto::randomUUID();
    r.contextId = key.contextId;
    r.sourceId = key.sourceId;
    r.modelId = key.modelId;
    r.workingDir = key.workingDir;
    r.vendorSessionId = std::move(vendorSessionId);
    r.createdAt = at;
    r.lastUsedAt = at;
    r.lastPrompt = std::move(lastPrompt);
    r.status = GrokSessionStatus::active;
    return r;
}

GrokAskResult refusedResult(const GrokAskRequest& request, const std::string& workingDir,
                            ErrorEnvelope error) {
    GrokAskResult r;
    r.success = false;
    r.contextId = request.contextId;
    r.model = request.model;
    r.workingDir = workingDir;
    r.error = std::move(error);
    return r;
}

ErrorEnvelope notInstalledEnvelope(const DriverManifest& manifest) {
    std::string message(kDefaultInstallMessage);
    if (manifest.setup && manifest.setup->installHint) message = *manifest.setup->installHint;
    return envelope("GROK_NOT_INSTALLED", std::move(message), true, false);
}

// The refusal of a probe status that does not allow a call; none for ready and not probed.
std::optional<ErrorEnvelope> statusFailure(const DriverManifest& manifest,
                                           const ModelSetupStatus& status,
                                           bool probeFailedRetryable) {
    return std::visit(
        [&](const auto& s) -> std::optional<ErrorEnvelope> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, ModelSetupStatus::NotInstalled>) {
                return notInstalledEnvelope(manifest);
            } else if constexpr (std::is_same_v<S, ModelSetupStatus::ShimmedNeedsConfirm>) {
                return envelope("GROK_SHIM_NEEDS_CONFIRM",
                                "grok resolved as an alias or shell function and needs "
                                "confirmation before Quarry can run it: " +
                                    s.resolution.rawCommandV,
                                true, false);
            } else if constexpr (std::is_same_v<S, ModelSetupStatus::InstalledNotSignedIn>) {
                return envelope("GROK_AUTH_REQUIRED", s.loginFlow.instructions, true, false);
            } else if constexpr (std::is_same_v<S, ModelSetupStatus::ProbeFailed>) {
                return envelope("GROK_PROBE_FAILED", s.reason, false, probeFailedRetryable);
            } else {
                return std::nullopt;
            }
        },
        status.value);
}

// Invocation first, then status.
std::optional<ErrorEnvelope> callReadinessFailure(const DriverManifest& manifest,
                                                  const ToolProbeRecord& probe,
                                                  bool probeFailedRetryable) {
    if (!probe.invocation) return notInstalledEnvelope(manifest);
    return statusFailure(manifest, probe.status, probeFailedRetryable);
}

} // namespace

// ---- Stream ---------------------------------------------------------------------------------

std::string describe(const GrokStreamError& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, GrokCLIStreamingError>) {
                if (e.kind == GrokCLIStreamingError::Kind::invalidPrompt) return "prompt required";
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

GrokAskStream::~GrokAskStream() {
    cancel();
    if (producer_.joinable()) producer_.join();
}

GrokAskStream::Item
GrokAskStream::next(std::optional<GrokTurnEventChannel::Clock::time_point> deadline) {
    if (!channel_) return Ended{GrokStreamCancelled{}};
    return channel_->pop(deadline);
}

void GrokAskStream::cancel() {
    if (producer_.joinable()) producer_.request_stop();
    // Whatever the producer does next, the stream has ended for the consumer.
    if (channel_) channel_->close(GrokStreamCancelled{});
}

// ---- Construction ---------------------------------------------------------------------------

GrokCLIService::GrokCLIService(QuarryEnvironment environment, Parts parts) {
    const auto scratch = QuarryPaths::support(environment) / "Scratch";
    auto shell = parts.shellPath ? *parts.shellPath : LoginShell::defaultPath(environment);
    std::optional<CLIDetector> detector = std::move(parts.detector);
    if (!detector) {
        CLIDetector::Options options;
        options.commandRunner = parts.commandRunner;
        options.environment = environment;
        options.shellPath = shell;
        options.home = QuarryPaths::homeDirectory(environment).string();
        options.detectTimeout = std::chrono::seconds(8);
        options.smokeTimeout = std::chrono::seconds(60);
        options.workingDirectory = QuarryPaths::ensureDirectory(scratch).string();
        options.interactive = false;
        detector.emplace(std::move(options));
    }
    if (!parts.warmTransportFactory) {
        parts.warmTransportFactory =
            [](const WarmGrokLaunch& launch) -> Result<std::shared_ptr<ACPTransport>, FileError> {
            ProcessACPTransport::Options options;
            options.command = launch.command;
            options.model = launch.model;
            options.cwd = launch.cwd;
            options.environment = launch.environment;
            options.extraEnv = launch.extraEnv;
            options.approval = launch.approval;
            options.killGrace = launch.killGrace;
            return std::shared_ptr<ACPTransport>(QY_TRY(ProcessACPTransport::start(options)));
        };
    }
    if (!parts.warmPool)
        parts.warmPool = std::shared_ptr<WarmGrokWorkerPool>(std::shared_ptr<void>(),
                                                             &WarmGrokWorkerPool::shared());
    if (!parts.health) parts.health = GrokHealth::onSupportFolder(environment);
    state_ = std::make_shared<const State>(State{
        std::move(parts.commandRunner), std::move(*detector), std::move(parts.probeStore),
        std::move(parts.sessionStore), std::move(parts.manifest), std::move(shell),
        std::move(parts.warmPool), std::move(parts.warmTransportFactory), std::move(parts.health),
        parts.requestTimeout, parts.killGrace, std::move(environment), scratch});
}

GrokCLIService GrokCLIService::makeDefault(const QuarryEnvironment& environment,
                                           std::shared_ptr<GrokHealth> health) {
    const auto support = QuarryPaths::support(environment);
    Parts parts;
    parts.commandRunner = std::make_shared<SubprocessCommandRunner>(environment);
    parts.probeStore = std::make_shared<ToolProbeStore>(ToolProbeStore::defaultFile(environment));
    parts.sessionStore = std::make_shared<GrokSessionStore>(support / "GrokSessions");
    parts.manifest = GrokDefaults::grokManifest();
    parts.health = std::move(health);
    return GrokCLIService(environment, std::move(parts));
}

const std::shared_ptr<GrokHealth>& GrokCLIService::health() const {
    return state_->health;
}

const DriverManifest& GrokCLIService::manifest() const {
    return state_->manifest;
}

const std::string& GrokCLIService::shellPath() const {
    return state_->shellPath;
}

void GrokCLIService::shutdownAll() const {
    state_->warmPool->shutdownAll();
}

void GrokCLIService::shutdownSharedPool() {
    WarmGrokWorkerPool::shared().shutdownAll();
}

std::size_t GrokCLIService::warmWorkerCount() const {
    return state_->warmPool->count();
}

// ---- Text helpers ---------------------------------------------------------------------------

std::string GrokCLIService::composePrompt(const std::string& prompt,
                                          const std::optional<std::string>& context) {
    if (!context) return prompt;
    auto trimmed = Text::trimWhitespaceAndNewlines(*context);
    if (trimmed.empty()) return prompt;
    return "Context:\n" + trimmed + "\n\nRequest:\n" + prompt;
}

std::string GrokCLIService::shellCommandLine(const std::vector<std::string>& words) {
    return ShellWords::quoteAll(words);
}

bool GrokCLIService::isFilesystemPermissionDenied(std::string_view text) {
    auto lower = Text::lowercased(text);
    for (std::string_view needle : {"fs_permission_denied", "operation not permitted",
                                    "permission denied", "unable to open database file"})
        if (lower.find(needle) != std::string::npos) return true;
    return false;
}

// ---- One-shot calls -------------------------------------------------------------------------

namespace {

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

} // namespace

namespace {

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
            if (!haystack.empty()) haystack += '\n';
            haystack += t;
        }
        if (!GrokQuotaDetector::matchesQuota(haystack)) {
            s.health->recordBilledSuccess();
            return result;
        }
        auto error =
            envelope("GROK_RUN_FAILED",
                     result.stderr.empty() ? "Grok credits or usage limit reached." : result.stderr,
                     false, true);
        auto normalized = GrokQuotaDetector::normalized(error, result.stderr);
        s.health->recordFailure(normalized);
        result.success = false;
        result.error = normalized;
        return result;
    }
    auto error = result.error ? *result.error
                              : envelope("GROK_RUN_FAILED", "Grok call failed", false, false);
    auto normalized = GrokQuotaDetector::normalized(error, result.stderr);
    s.health->recordFailure(normalized);
    result.error = normalized;
    return result;
}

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
                error = envelope("GROK_AUTH_REQUIRED", flow.instructions, true, false);
                break;
            }
        }
    }
    if (!error && run.timedOut)
        error =
            envelope("GROK_TIMEOUT", "grok did not produce output before the timeout", false, true);
    if (!error && run.cancelled)
        error = envelope("GROK_CANCELLED", "grok run was cancelled", false, true);
    if (!error) {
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
        error = envelope("GROK_RUN_FAILED", detail, manual, !manual);
    }
    GrokAskResult r = refusedResult(request, workingDir, *error);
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

    std::optional<std::vector<std::string>> chosen;
    if (c.resumable) chosen = s.manifest.resolvedSessionArgs(context, true);
    if (!chosen) chosen = s.manifest.resolvedSessionArgs(context, false);
    std::vector<std::string> args = chosen ? *chosen : s.manifest.resolvedStreamingArgs(context);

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
    run.env = invokeEnv(s.manifest);
    std::int64_t seconds = 300;
    // A manifest is a file: a limit beyond an hour (or one that would overflow) is not taken.
    if (s.manifest.invoke && s.manifest.invoke->timeoutSeconds > 0 &&
        s.manifest.invoke->timeoutSeconds <= DriverManifest::longestTimeoutSeconds)
        seconds = s.manifest.invoke->timeoutSeconds;
    run.timeout = std::chrono::seconds(seconds);
    run.workingDirectory = c.workingDir;
    if (auto path = c.invocation.resolvedPath()) {
        run.command = *path;
        run.args = std::move(args);
    } else {
        std::vector<std::string> words{commandText(c.invocation)};
        words.insert(words.end(), args.begin(), args.end());
        run.command = s.shellPath;
        run.args = {"-lic", GrokCLIService::shellCommandLine(words)};
    }

    auto ran = s.commandRunner->run(run, stop);
    bool failed =
        ran.launchError || ran.timedOut || ran.cancelled || !ran.exitCode || *ran.exitCode != 0;
    if (failed) {
        if (c.resumable) s.sessionStore->invalidate(c.key);
        return finishGrokAsk(s, commandFailure(s, ran, request, c.workingDir));
    }

    auto clean = TextUtil::stripANSI(ran.standardOutput);
    auto answer = Text::trimWhitespaceAndNewlines(TextUtil::extractGrokStreamingVisibleText(clean));
    std::optional<std::string> captured;
    if (s.manifest.session && s.manifest.session->capture)
        captured = WorkerSessionCapture::extract(*s.manifest.session->capture, clean);

    std::optional<GrokSessionRecord> stored;
    auto now = Timestamp::now();
    bool hasCapture = captured && !captured->empty();
    if (c.resumable) {
        auto record = *c.resumable;
        record.lastUsedAt = now;
        record.lastPrompt = c.trimmedPrompt;
        if (hasCapture) record.vendorSessionId = *captured;
        stored = s.sessionStore->upsert(record);
    } else if (hasCapture) {
        stored = s.sessionStore->upsert(newRecord(c.key, *captured, c.trimmedPrompt, now));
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
    r.exitCode = 0;
    r.stderr = ran.standardError;
    return finishGrokAsk(s, std::move(r));
}

WarmGrokWorkerPool::Key poolKey(const GrokSessionRecord::Key& key, GrokCallKind kind) {
    return {key, toolApprovalFor(kind)};
}

WarmGrokWorkerPool::Factory workerFactory(const GrokCLIService::State& s,
                                          const GrokSessionRecord::Key& key,
                                          const ToolInvocation& invocation,
                                          const std::string& model, const std::string& workingDir,
                                          GrokCallKind kind) {
    auto launch =
        WarmGrokLaunch::from(s.manifest, commandText(invocation), model, workingDir, kind);
    launch.extraEnv = invokeEnv(s.manifest);
    launch.environment = s.environment;
    launch.requestTimeout = s.requestTimeout;
    launch.killGrace = s.killGrace;
    return [&s, key, launch]() -> WarmGrokWorkerPool::FactoryResult {
        std::shared_ptr<ACPTransport> transport = QY_TRY(s.warmTransportFactory(launch));
        WarmGrokWorker::Options options;
        options.requestTimeout = launch.requestTimeout;
        options.turnTimeout = launch.turnTimeout;
        options.approval = launch.approval;
        options.reapWait = launch.killGrace + std::chrono::seconds(3);
        return std::make_shared<WarmGrokWorker>(key, std::move(transport), launch.cwd,
                                                Timestamp::now(), options);
    };
}

// The warm attempt: a result on success, none when the fallback applies.
std::optional<GrokAskResult> warmPath(const Call& c, std::stop_token stop) {
    const auto& s = c.s;
    const auto& request = c.request;
    auto pkey = poolKey(c.key, request.callKind);
    auto got = s.warmPool->worker(
        pkey, workerFactory(s, c.key, c.invocation, request.model, c.workingDir, request.callKind));
    if (!got) {
        s.warmPool->shutdown(pkey);
        return std::nullopt;
    }
    auto turn = got.value()->ask(c.composedPrompt, request.fresh, Timestamp::now(), stop);
    if (!turn) {
        // An agent error or a turn already in flight leaves a sound agent behind.
        if (turn.error().condemnsWorker()) s.warmPool->shutdown(pkey);
        return std::nullopt;
    }
    const auto& t = turn.value();
    auto answer = Text::trimWhitespaceAndNewlines(TextUtil::stripANSI(t.answer));
    if (answer.empty()) {
        s.warmPool->shutdown(pkey);
        return std::nullopt;
    }
    auto now = Timestamp::now();
    GrokSessionRecord record;
    if (c.resumable) {
        record = *c.resumable;
        record.vendorSessionId = t.sessionId;
        record.lastUsedAt = now;
        record.lastPrompt = c.trimmedPrompt;
    } else {
        record = newRecord(c.key, t.sessionId, c.trimmedPrompt, now);
    }
    GrokAskResult r;
    r.success = true;
    r.answer = std::move(answer);
    r.contextId = request.contextId;
    r.model = request.model;
    r.workingDir = c.workingDir;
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
        return refusedResult(
            request, workingFolder(*state_, request.workingDir),
            envelope("GROK_ERROR", std::string("Grok call failed: ") + e.what(), false, true));
    } catch (...) {
        return refusedResult(request, workingFolder(*state_, request.workingDir),
                             envelope("GROK_ERROR", "Grok call failed.", false, true));
    }
}

GrokAskResult GrokCLIService::askUnguarded(const GrokAskRequest& request,
                                           std::stop_token stop) const {
    const auto& s = *state_;
    auto workingDir = workingFolder(s, request.workingDir);
    auto trimmed = Text::trimWhitespaceAndNewlines(request.prompt);
    if (trimmed.empty())
        return refusedResult(request, workingDir,
                             envelope("CLI_USAGE_ERROR", "prompt required", true, false));

    auto now = Timestamp::now();
    auto probe = s.detector.probe(s.manifest, request.model, std::nullopt, now, false);
    s.probeStore->save({probe}, now);
    if (auto refusal = callReadinessFailure(s.manifest, probe, false))
        return refusedResult(request, workingDir, *refusal);

    Call c{s,
           request,
           workingDir,
           trimmed,
           {},
           *probe.invocation,
           sessionKey(request.contextId, request.model, workingDir),
           std::nullopt,
           std::nullopt};
    if (request.fresh) {
        s.sessionStore->invalidate(c.key);
    } else {
        c.resumable = s.sessionStore->resumable(c.key);
        if (c.resumable) c.resumeSessionId = c.resumable->vendorSessionId;
    }
    c.composedPrompt = composePrompt(trimmed, request.context);
    s.health->recordCall(request.callKind,
                         static_cast<std::int64_t>(Text::characterCount(c.composedPrompt)),
                         request.maxTurns.value_or(1));

    if (!request.preferWarm) return coldPath(c, stop);
    if (auto warm = warmPath(c, stop)) return *warm;
    // A stopped caller gets no cold run in place of the warm turn.
    if (stop.stop_requested())
        return refusedResult(request, workingDir,
                             envelope("GROK_CANCELLED", "grok run was cancelled", false, true));
    if (request.allowColdFallback) return coldPath(c, stop);
    return refusedResult(request, workingDir,
                         envelope("SEARCH_UNAVAILABLE",
                                  "Search on X via Grok is temporarily unavailable. Please try "
                                  "again later.",
                                  false, true));
}

// ---- Streaming ------------------------------------------------------------------------------

namespace {

void emitStreamingAsk(const GrokCLIService::State& s, const GrokAskRequest& request,
                      GrokTurnEventChannel& out, std::stop_token stop) {
    auto workingDir = workingFolder(s, request.workingDir);
    auto trimmed = Text::trimWhitespaceAndNewlines(request.prompt);
    if (trimmed.empty()) {
        out.close(GrokCLIStreamingError::invalidPrompt());
        return;
    }
    auto now = Timestamp::now();
    auto probe = s.detector.probe(s.manifest, request.model, std::nullopt, now, false);
    s.probeStore->save({probe}, now);
    if (auto refusal = callReadinessFailure(s.manifest, probe, true)) {
        out.close(GrokCLIStreamingError::readiness(*refusal));
        return;
    }
    auto key = sessionKey(request.contextId, request.model, workingDir);
    if (request.fresh) s.sessionStore->invalidate(key);
    auto composed = GrokCLIService::composePrompt(trimmed, request.context);
    if (stop.stop_requested()) {
        out.close(GrokStreamCancelled{});
        return;
    }

    auto pkey = poolKey(key, request.callKind);
    auto fail = [&](GrokStreamError error, bool keepWorker) {
        if (!keepWorker) s.warmPool->shutdown(pkey);
        out.close(std::move(error));
    };
    auto got = s.warmPool->worker(pkey, workerFactory(s, key, *probe.invocation, request.model,
                                                      workingDir, request.callKind));
    if (!got) return fail(got.error(), false);

    auto turn = got.value()->stream(composed, request.fresh, Timestamp::now());
    {
        // The consumer that lets go stops the turn at once, also while it waits for the agent.
        std::stop_callback onStop(stop, [&turn] { turn.cancel(); });
        for (;;) {
            auto item = turn.next();
            if (stop.stop_requested()) return fail(GrokStreamCancelled{}, false);
            if (auto* event = std::get_if<ACPTurnEvent>(&item)) {
                out.push(std::move(*event));
                continue;
            }
            const auto& ended = std::get<WarmGrokTurnStream::Ended>(item);
            if (ended.error) {
                bool keep = !ended.error->condemnsWorker();
                return fail(*ended.error, keep);
            }
            break;
        }
    }
    auto info = got.value()->warm(Timestamp::now());
    if (!info) return fail(info.error(), !info.error().condemnsWorker());
    s.sessionStore->upsert(newRecord(key, info.value().sessionId, trimmed, Timestamp::now()));
    out.close();
}

} // namespace

GrokAskStream GrokCLIService::askStreaming(const GrokAskRequest& request) const {
    auto channel = std::make_shared<GrokTurnEventChannel>();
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

// ---- Warm-up, detection and sessions --------------------------------------------------------

GrokWarmResult GrokCLIService::warm(const GrokWarmRequest& request) const {
    const auto& s = *state_;
    auto workingDir = workingFolder(s, request.workingDir);
    auto now = Timestamp::now();
    auto probe = s.detector.probe(s.manifest, request.model, std::nullopt, now, false);
    s.probeStore->save({probe}, now);

    GrokWarmResult failed;
    failed.success = false;
    failed.contextId = request.contextId;
    failed.model = request.model;
    failed.workingDir = workingDir;
    // Status first, then the invocation.
    if (auto refusal = statusFailure(s.manifest, probe.status, false)) {
        failed.error = *refusal;
        return failed;
    }
    if (!probe.invocation) {
        failed.error = notInstalledEnvelope(s.manifest);
        return failed;
    }

    auto key = sessionKey(request.contextId, request.model, workingDir);
    auto pkey = poolKey(key, GrokCallKind::warm);
    if (request.reset) {
        s.warmPool->shutdown(pkey);
        s.sessionStore->invalidate(key);
    }
    s.health->recordCall(GrokCallKind::warm, 0, 1);

    auto warmFailure = [&](const std::string& text) {
        s.warmPool->shutdown(pkey);
        bool manual = isFilesystemPermissionDenied(text);
        auto error = envelope("GROK_WARM_FAILED", text, manual, !manual);
        s.health->recordFailure(error);
        failed.error = error;
        return failed;
    };
    auto got = s.warmPool->worker(pkey, workerFactory(s, key, *probe.invocation, request.model,
                                                      workingDir, GrokCallKind::warm));
    if (!got) return warmFailure(got.error().message);
    auto info = got.value()->warm(Timestamp::now());
    if (!info) return warmFailure(info.error().description());

    auto stored = s.sessionStore->upsert(
        newRecord(key, info.value().sessionId, std::nullopt, Timestamp::now()));
    GrokWarmResult r;
    r.success = true;
    r.contextId = request.contextId;
    r.model = request.model;
    r.workingDir = workingDir;
    r.sessionId = stored.vendorSessionId;
    r.reusedWarmSession = info.value().reusedWarmSession;
    r.priorTurnCount = info.value().priorTurnCount;
    r.workerCount = static_cast<std::int64_t>(s.warmPool->count());
    return r;
}

ToolProbeRecord GrokCLIService::detect(bool full, const std::string& model) const {
    const auto& s = *state_;
    auto now = Timestamp::now();
    auto probe = s.detector.probe(s.manifest, model, std::nullopt, now, full);
    s.probeStore->save({probe}, now);
    return probe;
}

GrokSessionsJSON GrokCLIService::sessions(const std::optional<std::string>& contextId) const {
    return GrokSessionsJSON::make(contextId, state_->sessionStore->all(contextId));
}

GrokSessionsJSON GrokCLIService::forget(const std::string& contextId,
                                        const std::optional<std::string>& model,
                                        const std::optional<std::string>& workingDir) const {
    return GrokSessionsJSON::make(contextId,
                                  state_->sessionStore->forget(contextId, model, workingDir));
}

} // namespace quarry
