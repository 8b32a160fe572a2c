#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Grok/GrokAskRequest.h"
#include "QuarryCore/Grok/GrokAskResult.h"
#include "QuarryCore/Grok/GrokCostReport.h"
#include "QuarryCore/Grok/GrokHealthSnapshot.h"
#include "QuarryCore/Grok/GrokHealthStatus.h"
#include "QuarryCore/Grok/GrokPreferences.h"
#include "QuarryCore/Grok/GrokSessionsJSON.h"
#include "QuarryCore/Grok/GrokWarmRequest.h"
#include "QuarryCore/Grok/GrokWarmResult.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Judge/JudgeBackendChange.h"
#include "QuarryCore/Judge/JudgeBackendStatus.h"
#include "QuarryCore/Judge/JudgeReplayReport.h"
#include "QuarryCore/Judge/JudgeSettings.h"
#include "QuarryCore/Judge/JudgeTestResult.h"
#include "QuarryCore/Post/XSearchRequest.h"
#include "QuarryCore/Post/XSearchResult.h"
#include "QuarryEngine/Backend/BackendService.h"
#include "QuarryEngine/Grok/GrokLivenessProbeResult.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "QuarryEngine/Search/XAPISearchService.h"

namespace quarry {

class ChatCompletionsJudge;
class JudgeWorkerService;
struct JudgeReplayOptions;

// The operations of Grok and credentials: Grok calls, health, preferences and sessions, the X API
// token vault and the relevance judge backends. QuarryBackend::grok() hands it out.
class GrokService : public BackendService {
public:
    using BackendService::BackendService;

    GrokAskResult askGrok(const GrokAskRequest& request, std::stop_token stop = {}) const;
    XSearchResult searchX(const XSearchRequest& request) const;
    GrokHealthStatus grokHealth(Timestamp now) const;

    // The status from the Grok health and preference files alone, as if no monitor had run:
    // what a window shows before the lead store has been read.
    GrokHealthStatus grokHealthBeforeStore(Timestamp now) const;

    // Ends every warm Grok agent this backend's gateway started.
    void shutdownGrokWorkers() const;

    // At most one Grok call with the fixed model "grok-build", when due or forced.
    GrokLivenessProbeResult grokLivenessProbe(bool force, std::stop_token stop = {}) const;
    GrokHealthSnapshot grokHealthResume() const;

    // What this backend knows of Grok now: the day's calls, the circuit and the quota block.
    GrokHealthSnapshot grokHealthSnapshot() const;

    // The Grok health record of this backend's support folder, shared by its copies; for the
    // notices that mark when they were last given.
    std::shared_ptr<GrokHealth> grokHealthRecord() const;
    GrokCostReport grokCostReport(Timestamp now) const;
    GrokPreferences grokPreferences() const;

    // The preferences as saved, or SETTINGS_WRITE_FAILED when the file could not be written.
    Result<GrokPreferences> setGrokEconomyMode(bool on) const;
    Result<GrokPreferences> setXApiMode(XAPIMode mode) const;
    XAPICredentialStore::XAPICredentialMeta xApiCredentialMeta() const;
    bool xApiHasToken() const;
    bool xApiHasVerifiedToken() const;

    // Seals the token as verified and turns the X API fallback on when it was disabled; the
    // vault's failure otherwise, with nothing else changed.
    Result<void, XAPICredentialFailure> saveVerifiedXApiToken(const std::string& token) const;

    // None when the candidate answered a test search and was saved. A candidate that fails is
    // reported and recorded as the last error only: the stored token stays as verified as it was.
    Result<void> verifyAndSaveXApiToken(const std::string& token,
                                        const XAPISearchService& xApi) const;
    Result<void> verifyAndSaveXApiToken(const std::string& token) const;
    Result<void> forgetXApiCredentials() const;

    // The judge a run would use now, with the settings that apply to it; never the key.
    JudgeBackendStatus judgeBackendStatus() const;

    // Whether the vault holds the OpenAI-compatible judge's key; never the key.
    bool judgeApiKeyStored() const;

    // Saves the choice; the given settings replace the saved ones, the others stay. An openai
    // choice without a base URL or model, a base URL that is neither https nor loopback http, or
    // a batch size or deadline out of range is refused (CLI_USAGE_ERROR) and nothing is saved.
    Result<JudgeBackendStatus> setJudgeBackend(const JudgeBackendChange& change) const;

    // Judges three built-in example posts through the judge a run would use now.
    JudgeTestResult judgeTest(std::stop_token stop = {}) const;

    // Stores the chat-completions API key sealed in the vault. When a base URL is configured,
    // the key is first shown to its models list, and a key it refuses is not stored.
    Result<void> saveJudgeAPIKey(const std::string& key) const;
    Result<void> forgetJudgeAPIKey() const;

    // The OpenAI-compatible judge of the saved settings, `model` in place of the saved model when
    // given; the settings' error when they make no judge.
    Result<ChatCompletionsJudge>
    judgeChatCompletions(const std::optional<std::string>& model) const;

    // Replays a saved run's judging through this backend's Grok gateway, the judge service when
    // given, and the chat-completions judge when given.
    JudgeReplayReport judgeReplay(std::optional<JudgeWorkerService> judgeWorker,
                                  std::optional<ChatCompletionsJudge> chat,
                                  const JudgeReplayOptions& options) const;
    GrokWarmResult warmGrok(const GrokWarmRequest& request) const;
    GrokSessionsJSON grokSessions(const std::optional<std::string>& contextId) const;
    GrokSessionsJSON forgetGrokSession(const std::string& contextId,
                                       const std::optional<std::string>& model,
                                       const std::optional<std::string>& workingDir) const;

private:
    // The Grok preferences in this backend's support folder.
    std::filesystem::path preferencesFile() const;
    // Records the host a stored key without one is bound to, before the base URL changes.
    Result<void> bindStoredKey(const JudgeSettings& before, const std::string& newBaseURL) const;
};

} // namespace quarry
