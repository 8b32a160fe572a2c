/*
 * Turns the result of a probe into either a refusal or the pieces a warm call needs.
 * callReadinessFailure has to come first: once it returns nothing, the caller may build a session
 * key, join it with the call kind's approval into a pool key, and hand the pool a factory that
 * makes a worker when called. The same session key later goes into newRecord, so the stored
 * session and the worker agree on context, model and folder. The helpers keep no state of their
 * own, but the factory holds on to the State it was given.
 */
#pragma once

// Shared by the GrokCLIService*.cpp files only: the service's parts, and the rules its one-shot,
// streamed and warm-up calls share (refusals from the probe, session records, warm workers).

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Grok/GrokToolApproval.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

// The helpers take this by const reference, yet the stores and the pool sit behind shared
// pointers, so a const State still lets a call save probes, drop sessions and shut workers down.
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

namespace grokcli {

inline constexpr std::string_view kSourceId = "grok";
inline constexpr std::string_view kDefaultInstallMessage =
    "Install the Grok CLI, then run `grok login`.";

// The two flags stand side by side and would compile if swapped. Refusals that a person has to
// resolve pass true, false; a failed probe passes false and leaves the retry flag to the caller.
inline ErrorEnvelope envelope(std::string code, std::string message, bool requiresManual,
                              bool retryable) {
    ErrorEnvelope e;
    e.code = std::move(code);
    e.message = std::move(message);
    e.requiresManual = requiresManual;
    e.retryable = retryable;
    return e;
}

// Only an absent folder falls back to the scratch folder; an empty string counts as requested and
// is returned unchanged. The text goes into the session key as it stands, so two spellings of one
// folder give two different keys.
inline std::string workingFolder(const GrokCLIService::State& s,
                                 const std::optional<std::string>& requested) {
    return requested ? *requested : QuarryPaths::ensureDirectory(s.scratch).string();
}

// The executable's path, or the command name for a login-shell invocation.
inline std::string commandText(const ToolInvocation& invocation) {
    if (auto path = invocation.resolvedPath()) return *path;
    // Throws std::bad_variant_access if an invocation without a path is not a LoginShell, so a new
    // kind of invocation needs its own branch here.
    return std::get<ToolInvocation::LoginShell>(invocation.value).commandName;
}

inline std::map<std::string, std::string> invokeEnv(const DriverManifest& manifest) {
    return manifest.invoke ? manifest.invoke->env : std::map<std::string, std::string>{};
}

// The braces fill the key by position, and model and workingDir have the same type, so swapping
// them would compile and file sessions under the wrong key.
inline GrokSessionRecord::Key sessionKey(const std::string& contextId, const std::string& model,
                                         const std::string& workingDir) {
    return {contextId, std::string(kSourceId), model, workingDir};
}

// Each call draws a new id and sets both times to `at`, even for a key used before, so createdAt
// tells when this record was made and not when the agent's session began.
inline GrokSessionRecord newRecord(const GrokSessionRecord::Key& key, std::string vendorSessionId,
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

// The folder is passed in apart from the request because the request may name none; the result
// then reports the folder that was actually chosen.
inline GrokAskResult refusedResult(const GrokAskRequest& request, const std::string& workingDir,
                                   ErrorEnvelope error) {
    GrokAskResult r;
    r.success = false;
    r.contextId = request.contextId;
    r.model = request.model;
    r.workingDir = workingDir;
    r.error = std::move(error);
    return r;
}

inline ErrorEnvelope notInstalledEnvelope(const DriverManifest& manifest) {
    std::string message(kDefaultInstallMessage);
    // A hint that is present replaces the default text, even when it is empty.
    if (manifest.setup && manifest.setup->installHint) message = *manifest.setup->installHint;
    return envelope("GROK_NOT_INSTALLED", std::move(message), true, false);
}

// The refusal of a probe status that does not allow a call; none for ready and not probed.
inline std::optional<ErrorEnvelope> statusFailure(const DriverManifest& manifest,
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
                // Lets through each alternative not named above. A new status that must block a
                // call needs its own branch, and the compiler will not ask for one.
                return std::nullopt;
            }
        },
        status.value);
}

// Invocation first, then status.
inline std::optional<ErrorEnvelope> callReadinessFailure(const DriverManifest& manifest,
                                                         const ToolProbeRecord& probe,
                                                         bool probeFailedRetryable) {
    // A missing invocation reads as not installed whatever the status says. It also means that an
    // empty result guarantees probe.invocation is set, which emitStreamingAsk relies on when it
    // dereferences it.
    if (!probe.invocation) return notInstalledEnvelope(manifest);
    return statusFailure(manifest, probe.status, probeFailedRetryable);
}

// The approval is part of the key because a worker is started with it: call kinds with different
// approvals must not share an agent, while kinds with the same approval can.
inline WarmGrokWorkerPool::Key poolKey(const GrokSessionRecord::Key& key, GrokCallKind kind) {
    return {key, toolApprovalFor(kind)};
}

inline WarmGrokWorkerPool::Factory workerFactory(const GrokCLIService::State& s,
                                                 const GrokSessionRecord::Key& key,
                                                 const ToolInvocation& invocation,
                                                 const std::string& model,
                                                 const std::string& workingDir, GrokCallKind kind) {
    // The launch is filled in now and copied into the lambda, so the factory does not depend on
    // the caller's invocation, model or folder still existing when it runs.
    auto launch =
        WarmGrokLaunch::from(s.manifest, commandText(invocation), model, workingDir, kind);
    launch.extraEnv = invokeEnv(s.manifest);
    launch.environment = s.environment;
    launch.requestTimeout = s.requestTimeout;
    launch.killGrace = s.killGrace;
    // `s` is captured by reference and must outlive the factory; key and launch are copies.
    return [&s, key, launch]() -> WarmGrokWorkerPool::FactoryResult {
        std::shared_ptr<ACPTransport> transport = QY_TRY(s.warmTransportFactory(launch));
        WarmGrokWorker::Options options;
        options.requestTimeout = launch.requestTimeout;
        options.turnTimeout = launch.turnTimeout;
        options.approval = launch.approval;
        // Waits three seconds longer than the kill grace, so a grace of 2 s gives 5 s and the wait
        // cannot run out before the grace does.
        options.reapWait = launch.killGrace + std::chrono::seconds(3);
        return std::make_shared<WarmGrokWorker>(key, std::move(transport), launch.cwd,
                                                Timestamp::now(), options);
    };
}

} // namespace grokcli

} // namespace quarry
