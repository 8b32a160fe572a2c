/*
 * Wires the service's parts into one const State behind a shared pointer and answers the small
 * calls from it. The constructor fills in the shell, detector, transport factory, pool and health
 * record when the caller left them out. Warm-up and detection both probe the CLI and save the
 * probe; warm-up then takes a worker from the pool, opens its session and stores a session record.
 * Listing and forgetting go straight to the session store.
 */
#include "QuarryEngine/Grok/GrokCLIService.h"

#include <string>
#include <vector>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Driver/ShellWords.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Grok/GrokCLIServiceDetail.h"
#include "QuarryEngine/Grok/ProcessACPTransport.h"
#include "QuarryEngine/Grok/SubprocessCommandRunner.h"
#include "QuarryEngine/Platform/LoginShell.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

// The service's construction and its small calls: warm-up, detection and the saved sessions.
// One-shot calls are in GrokCLIServiceAsk.cpp, streamed calls in GrokCLIServiceStreaming.cpp.

namespace quarry {

// ---- Construction ---------------------------------------------------------------------------

GrokCLIService::GrokCLIService(QuarryEnvironment environment, Parts parts) {
    const auto scratch = QuarryPaths::support(environment) / "Scratch";
    auto shell = parts.shellPath ? *parts.shellPath : LoginShell::defaultPath(environment);
    std::optional<CLIDetector> detector = std::move(parts.detector);
    // The default detector gets copies of the runner, environment and shell, because the originals
    // are still needed for State below.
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
    // The lambda captures nothing: all it needs comes in with the launch, so the factory can
    // outlive this constructor and be shared by copies of the service.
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
    // The pointer is built over an empty owner, so it refers to the process's pool without owning
    // it: dropping the last copy never deletes the static object.
    if (!parts.warmPool)
        parts.warmPool = std::shared_ptr<WarmGrokWorkerPool>(std::shared_ptr<void>(),
                                                             &WarmGrokWorkerPool::shared());
    if (!parts.health) parts.health = GrokHealth::onSupportFolder(environment);
    // The moves come last because the defaults above still read the environment, the shell and the
    // parts. State is const from here on, which lets copies of the service share it; what changes
    // lives behind its pointers.
    state_ = std::make_shared<const State>(State{
        std::move(parts.commandRunner), std::move(*detector), std::move(parts.probeStore),
        std::move(parts.sessionStore), std::move(parts.manifest), std::move(shell),
        std::move(parts.warmPool), std::move(parts.warmTransportFactory), std::move(parts.health),
        parts.requestTimeout, parts.killGrace, std::move(environment), scratch});
}

// Leaves the detector, shell, pool and transport factory unset so that the constructor supplies
// its defaults; a null health is filled in there too.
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
    // With the default pool this also stops the workers of every other service in the process that
    // uses the shared pool.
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
    // The context is trimmed but the prompt is left as it is. A context of " notes " with the
    // prompt "Find it" gives "Context:", "notes", a blank line, "Request:" and "Find it"; a
    // context of blanks gives just "Find it".
    if (!context) return prompt;
    auto trimmed = Text::trimWhitespaceAndNewlines(*context);
    if (trimmed.empty()) return prompt;
    return "Context:\n" + trimmed + "\n\nRequest:\n" + prompt;
}

std::string GrokCLIService::shellCommandLine(const std::vector<std::string>& words) {
    return ShellWords::quoteAll(words);
}

bool GrokCLIService::isFilesystemPermissionDenied(std::string_view text) {
    // The needles are in lower case, so the text is lowered first: "Permission denied" matches the
    // third one. The answer decides whether a failure is marked as manual, both for warm-up and
    // for a failed cold run.
    auto lower = Text::lowercased(text);
    for (std::string_view needle : {"fs_permission_denied", "operation not permitted",
                                    "permission denied", "unable to open database file"})
        if (lower.find(needle) != std::string::npos) return true;
    return false;
}

// ---- Warm-up, detection and sessions --------------------------------------------------------

GrokWarmResult GrokCLIService::warm(const GrokWarmRequest& request) const {
    const auto& s = *state_;
    auto workingDir = grokcli::workingFolder(s, request.workingDir);
    auto now = Timestamp::now();
    auto probe = s.detector.probe(s.manifest, request.model, std::nullopt, now, false);
    // Saved before the status is looked at, so that a probe leading to a refusal is stored as
    // well.
    s.probeStore->save({probe}, now);

    GrokWarmResult failed;
    failed.success = false;
    failed.contextId = request.contextId;
    failed.model = request.model;
    failed.workingDir = workingDir;
    // Status first, then the invocation.
    if (auto refusal = grokcli::statusFailure(s.manifest, probe.status, false)) {
        failed.error = *refusal;
        return failed;
    }
    if (!probe.invocation) {
        failed.error = grokcli::notInstalledEnvelope(s.manifest);
        return failed;
    }

    // The session key finds the saved record, and the pool key made from it and the call kind
    // finds the live worker. Both use the resolved folder, not the one in the request.
    auto key = grokcli::sessionKey(request.contextId, request.model, workingDir);
    auto pkey = grokcli::poolKey(key, GrokCallKind::warm);
    // The worker and the saved session are both dropped before the pool is asked, since either one
    // could carry the old conversation into the new start.
    if (request.reset) {
        s.warmPool->shutdown(pkey);
        s.sessionStore->invalidate(key);
    }
    // Counted only after the refusals above, with no prompt characters and one turn.
    s.health->recordCall(GrokCallKind::warm, 0, 1);

    // Used for a worker that did not start and for one whose session did not open. It takes the
    // worker out of the pool, so that a later call does not meet it again, and counts the failure.
    // A permission problem is marked manual, and the flag after it is the opposite.
    auto warmFailure = [&](const std::string& text) {
        s.warmPool->shutdown(pkey);
        bool manual = isFilesystemPermissionDenied(text);
        auto error = grokcli::envelope("GROK_WARM_FAILED", text, manual, !manual);
        s.health->recordFailure(error);
        failed.error = error;
        return failed;
    };
    auto got =
        s.warmPool->worker(pkey, grokcli::workerFactory(s, key, *probe.invocation, request.model,
                                                        workingDir, GrokCallKind::warm));
    if (!got) return warmFailure(got.error().message);
    auto info = got.value()->warm(Timestamp::now());
    if (!info) return warmFailure(info.error().description());

    // No prompt has been sent yet, so the record has none. The id reported below is read from the
    // record the store returned, not from the worker.
    auto stored = s.sessionStore->upsert(
        grokcli::newRecord(key, info.value().sessionId, std::nullopt, Timestamp::now()));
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
    // A failing probe is not an error here: it is stored and returned, and the caller reads its
    // status.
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
