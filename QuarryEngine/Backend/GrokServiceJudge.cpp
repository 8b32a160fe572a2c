/*
 * Chooses, tests and replays the judge that rates posts for relevance, and looks after its API
 * key. A change of backend is merged into a copy of the saved settings and checked field by field
 * before the settings file is written. The key takes two vault slots, one for the key and one for
 * the host it is bound to, and the methods that change the base URL or the key have to keep the
 * two in step. Testing and key saving work from the current selection of the shared judge
 * backends, while a replay is given its judges by the caller.
 */
#include <chrono>

#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Time/LocalCalendar.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Judge/InstallIdentity.h"
#include "QuarryEngine/Judge/JudgeReplayHarness.h"
#include "QuarryEngine/Judge/JudgeSettingsFile.h"
#include "QuarryEngine/Judge/JudgeWorkerConfig.h"
#include "QuarryEngine/Platform/HttpClient.h"
#include "QuarryEngine/Platform/ServiceURL.h"

namespace quarry {

namespace {

// Both limits serve the range checks and the messages in setJudgeBackend, so a changed limit shows
// up in both.
constexpr std::int64_t largestBatch = JudgeSettings::largestBatchSize;
constexpr std::int64_t longestTimeoutSeconds = JudgeSettings::longestTimeoutSeconds;

// Gives refused input the code CLI_USAGE_ERROR, which sets it apart from STORAGE_WRITE_FAILED,
// used below when the settings file or the vault cannot be written.
ErrorEnvelope judgeUsageError(std::string message) {
    return ErrorEnvelope::plain("CLI_USAGE_ERROR", std::move(message), false);
}

// `id` links a judge's decision back to its example, so it must be unique in the table. `expected`
// is only reported beside the verdict and does not decide whether the test succeeds.
struct JudgeTestExample {
    const char* id;
    const char* example;
    const char* handle;
    const char* text;
    RelevanceJudgment expected;
};

// The examples are written against the `find` text of judgeTestMonitor: one asks for a product
// designer, one advertises designers, and one only shares the word "designer". Change the text and
// the expected judgments together.
constexpr JudgeTestExample judgeTestExamples[] = {
    {"judge-test-1", "clear fit", "@mira_builds",
     "We're a four-person startup and we're looking for a freelance product designer to redo "
     "our onboarding flow. Anyone you'd recommend?",
     RelevanceJudgment::strong},
    {"judge-test-2", "promotion", "@designdeals_hq",
     "Hire top product designers in 24 hours! 50% off your first project, link in bio. "
     "#design #hiring #startup",
     RelevanceJudgment::noise},
    {"judge-test-3", "keyword collision", "@home_with_jo",
     "Our interior designer finally finished the kitchen and it looks amazing. Worth every "
     "penny.",
     RelevanceJudgment::noise},
};

// Made in memory for a single test and handed straight to the judge's request; it is not stored
// here.
Monitor judgeTestMonitor() {
    Monitor monitor{};
    monitor.id = "judge-test";
    monitor.name = "Judge test";
    monitor.find = "Founders or small teams who want to hire a product designer";
    monitor.filters = MonitorFilters{
        "en", TweetType::original, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}};
    monitor.schedule = MonitorSchedule{MonitorScheduleKind::manual,
                                       "UTC",
                                       std::nullopt,
                                       std::nullopt,
                                       std::nullopt,
                                       std::nullopt,
                                       std::nullopt};
    monitor.live = true;
    monitor.createdAt = Timestamp::now();
    monitor.updatedAt = monitor.createdAt;
    monitor.revision = 1;
    return monitor;
}

} // namespace

// A stored key with no host of its own (saved by an older build, or before any base URL) is
// bound before the base URL changes: to the host it has served, else to the first one set.
Result<void> GrokService::bindStoredKey(const JudgeSettings& before,
                                        const std::string& newBaseURL) const {
    auto& vault = *parts_->xApiCredentials;
    // There is work only when a key is stored and its host is not. A key that cannot be read
    // counts as no key, and an existing binding is left alone.
    if (!vault.loadSecret(JudgeSelection::apiKeySlot).ok() ||
        vault.loadSecret(JudgeSelection::apiKeyHostSlot).ok())
        return {};
    // The old URL has precedence. With a saved URL on host A and a new one on host B, the key is
    // bound to A, so changing the URL does not hand the key over to B. B is used only when the old
    // URL is absent or yields no host.
    auto host = before.baseURL ? ServiceURL::hostOf(*before.baseURL) : std::nullopt;
    if (!host) host = ServiceURL::hostOf(newBaseURL);
    // With no host in either URL the key stays unbound, and that counts as success.
    if (!host) return {};
    if (auto saved = vault.saveSecret(JudgeSelection::apiKeyHostSlot, *host); !saved)
        return ErrorEnvelope::plain(
            "STORAGE_WRITE_FAILED",
            "The judge settings could not be saved: " + saved.error().description(), true);
    return {};
}

JudgeBackendStatus GrokService::judgeBackendStatus() const {
    return parts_->judgeBackends.status();
}

// A failed read of the slot also answers false, whatever the reason for it.
bool GrokService::judgeApiKeyStored() const {
    return parts_->xApiCredentials->loadSecret(JudgeSelection::apiKeySlot).ok();
}

Result<JudgeBackendStatus> GrokService::setJudgeBackend(const JudgeBackendChange& change) const {
    JudgeSettings settings = JudgeSettingsFile::load(JudgeSettingsFile::defaultFile(environment()));
    settings.backend = change.backend;
    if (change.baseURL) {
        // Trimmed before the check, so blanks or a newline around a pasted URL neither cause a
        // refusal nor get saved.
        const std::string base = Text::trimWhitespaceAndNewlines(*change.baseURL);
        if (!ServiceURL::acceptedEndpoint(base))
            return judgeUsageError(
                "--base-url must be an https URL, or http to this machine (127.0.0.1, "
                "::1 or localhost): " +
                Text::sanitizedUTF8(base));
        // Must run before the next assignment, because bindStoredKey reads the old base URL from
        // `settings`. The other way round, an unbound key would be tied to the new host.
        if (auto bound = bindStoredKey(settings, base); !bound) return bound.error();
        settings.baseURL = base;
    }
    if (change.model) {
        const std::string model = Text::trimWhitespaceAndNewlines(*change.model);
        if (model.empty()) return judgeUsageError("--model must not be empty");
        settings.model = model;
    }
    if (change.batchSize) {
        // Both ends are allowed: 1 and largestBatch pass, 0 and largestBatch + 1 are refused. The
        // timeout below follows the same pattern.
        if (*change.batchSize < 1 || *change.batchSize > largestBatch)
            return judgeUsageError("--batch must be a whole number from 1 to " +
                                   std::to_string(largestBatch));
        settings.batchSize = *change.batchSize;
    }
    if (change.timeoutSeconds) {
        if (*change.timeoutSeconds < 1 || *change.timeoutSeconds > longestTimeoutSeconds)
            return judgeUsageError("--timeout must be a whole number of seconds from 1 to " +
                                   std::to_string(longestTimeoutSeconds));
        settings.timeoutSeconds = *change.timeoutSeconds;
    }
    // Looks at the merged settings, not at the change alone. Choosing openai without a URL or
    // model therefore passes when both were saved earlier, and the other backends may lack them.
    if (settings.backend == JudgeBackendKind::openai && (!settings.baseURL || !settings.model))
        return judgeUsageError(
            "openai needs a base URL and a model: quarryctl judge backend set openai "
            "--base-url URL --model MODEL");
    if (auto saved =
            JudgeSettingsFile::save(settings, JudgeSettingsFile::defaultFile(environment()));
        !saved)
        return ErrorEnvelope::plain(
            "STORAGE_WRITE_FAILED",
            "The judge settings could not be saved: " + saved.error().message, true);
    // Asks the judge backends for their status instead of building an answer from `settings`.
    return judgeBackendStatus();
}

// Sends the examples to the judge in one request and pairs its decisions with them by post id.
// When the judge fails, the result still carries the backend, the latency and the error, but no
// verdicts.
JudgeTestResult GrokService::judgeTest(std::stop_token stop) const {
    const JudgeSelection selection = parts_->judgeBackends.selection();
    JudgeTestResult out;
    out.backend = parts_->judgeBackends.status();
    std::vector<TweetData> posts;
    for (const auto& e : judgeTestExamples) {
        TweetData post{};
        post.postId = e.id;
        post.handle = e.handle;
        post.text = e.text;
        posts.push_back(std::move(post));
    }
    // A steady clock is not moved by changes to the system time. The span also covers picking the
    // judge and building the request.
    const auto began = std::chrono::steady_clock::now();
    const RelevanceJudgeResult result = parts_->judgeBackends.judgeFor(selection).judge(
        RelevanceJudgeRequest::make(judgeTestMonitor(), std::move(posts), 0, true), {}, stop);
    out.latencyMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - began)
                        .count();
    // Success means that the judge answered, not that its verdicts match the expected ones; that
    // comparison is left to the reader of `verdicts`.
    out.success = result.success;
    out.error = result.error;
    if (!result.success) return out;
    for (const auto& e : judgeTestExamples) {
        // An example the judge left out counts as noise: without a decision for "judge-test-1" the
        // verdict reads noise against an expected strong. If an id comes back twice, the last
        // decision wins.
        RelevanceJudgment judgment = RelevanceJudgment::noise;
        for (const auto& decision : result.decisions)
            if (decision.postId == e.id) judgment = decision.judgment;
        out.verdicts.push_back({e.id, e.example, e.text, std::string(rawValue(judgment)),
                                std::string(rawValue(e.expected))});
    }
    return out;
}

Result<void> GrokService::saveJudgeAPIKey(const std::string& key) const {
    const std::string trimmed = Text::trimWhitespaceAndNewlines(key);
    if (trimmed.empty()) return judgeUsageError("The API key is empty.");
    const JudgeSelection selection = parts_->judgeBackends.selection();
    // The key is only ever shown to the configured base URL, and only over https or loopback.
    if (selection.baseURL && ServiceURL::acceptedEndpoint(*selection.baseURL)) {
        // When no models address can be formed from the base URL, the check is skipped and the key
        // is stored untested.
        if (auto models = HttpClient::appendingPathComponent(*selection.baseURL, "models")) {
            HttpRequest request;
            request.url = *models;
            request.bearerToken = trimmed;
            request.timeout = std::chrono::seconds(30);
            const HttpResponse response = HttpClient::send(request);
            // Only a clear refusal, 401 or 403, keeps the key from being stored. No response at
            // all, or another status such as 500, says nothing certain about the key, so saving
            // goes on.
            if (response.receivedResponse() && (response.status == 401 || response.status == 403))
                return ErrorEnvelope::plain("CLI_USAGE_ERROR",
                                            selection.baseURL.value() + " refused the key (HTTP " +
                                                std::to_string(response.status) + ").",
                                            false);
        }
    }
    // The key is bound to the host it is saved for. The old binding goes first, so that a save
    // that stops half-way never leaves the new key bound to an older host.
    auto& vault = *parts_->xApiCredentials;
    auto stored = vault.deleteSecret(JudgeSelection::apiKeyHostSlot);
    // Each step runs only if the one before succeeded, so `stored` ends up holding the first
    // failure.
    if (stored) stored = vault.saveSecret(JudgeSelection::apiKeySlot, trimmed);
    // Without a configured host the key is saved unbound, and bindStoredKey ties it to one when a
    // base URL is set later.
    const auto host = selection.baseURL ? ServiceURL::hostOf(*selection.baseURL) : std::nullopt;
    if (stored && host) stored = vault.saveSecret(JudgeSelection::apiKeyHostSlot, *host);
    if (!stored)
        return ErrorEnvelope::plain(
            "STORAGE_WRITE_FAILED",
            "The API key could not be stored: " + stored.error().description(), true);
    return {};
}

Result<void> GrokService::forgetJudgeAPIKey() const {
    // The key goes first. If that fails, the host slot stays, so a key that is still stored keeps
    // its binding.
    auto deleted = parts_->xApiCredentials->deleteSecret(JudgeSelection::apiKeySlot);
    if (deleted) deleted = parts_->xApiCredentials->deleteSecret(JudgeSelection::apiKeyHostSlot);
    if (!deleted)
        return ErrorEnvelope::plain(
            "STORAGE_WRITE_FAILED",
            "The API key could not be removed: " + deleted.error().description(), true);
    return {};
}

Result<ChatCompletionsJudge>
GrokService::judgeChatCompletions(const std::optional<std::string>& model) const {
    const auto& backends = parts_->judgeBackends;
    // A copy, so the model given here applies to this judge alone and the saved settings keep
    // theirs.
    JudgeSelection selection = backends.selection();
    if (model) selection.model = *model;
    return backends.chatCompletions(selection);
}

JudgeReplayReport GrokService::judgeReplay(std::optional<JudgeWorkerService> judgeWorker,
                                           std::optional<ChatCompletionsJudge> chat,
                                           const JudgeReplayOptions& options) const {
    const JudgeReplayHarness harness(std::move(judgeWorker), parts_->grok, std::move(chat));
    // The caller's options are copied, and three fields are then always set from this backend's
    // environment; values the caller put in them are overwritten.
    JudgeReplayOptions configured = options;
    configured.serviceModel = JudgeWorkerConfig::model(environment());
    configured.timeZone = LocalCalendar::of(environment()).zoneIdentifier();
    configured.installId = InstallIdentity::current(environment());
    return harness.replay(configured);
}

} // namespace quarry
