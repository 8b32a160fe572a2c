#pragma once

#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Judge/JudgeSettings.h"
#include "QuarryEngine/Backend/BackendService.h"

namespace quarry {

// The operations of Grok and credentials: Grok calls, health, preferences and sessions, the X API
// token vault and the relevance judge backends. Each is documented where QuarryBackend declares it,
// which forwards to it.
class GrokService : public BackendService {
public:
    using BackendService::BackendService;

    GrokAskResult askGrok(const GrokAskRequest& request, std::stop_token stop = {}) const;
    XSearchResult searchX(const XSearchRequest& request) const;
    GrokHealthStatus grokHealth(Timestamp now) const;
    GrokHealthStatus grokHealthBeforeStore(Timestamp now) const;
    void shutdownGrokWorkers() const;
    GrokLivenessProbeResult grokLivenessProbe(bool force, std::stop_token stop = {}) const;
    GrokHealthSnapshot grokHealthResume() const;
    GrokHealthSnapshot grokHealthSnapshot() const;
    std::shared_ptr<GrokHealth> grokHealthRecord() const;
    GrokCostReport grokCostReport(Timestamp now) const;
    GrokPreferences grokPreferences() const;
    // The preferences as saved, or SETTINGS_WRITE_FAILED when the file could not be written.
    Result<GrokPreferences> setGrokEconomyMode(bool on) const;
    Result<GrokPreferences> setXApiMode(XAPIMode mode) const;
    XAPICredentialStore::XAPICredentialMeta xApiCredentialMeta() const;
    bool xApiHasToken() const;
    bool xApiHasVerifiedToken() const;
    Result<void, XAPICredentialFailure> saveVerifiedXApiToken(const std::string& token) const;
    Result<void> verifyAndSaveXApiToken(const std::string& token,
                                        const XAPISearchService& xApi) const;
    Result<void> verifyAndSaveXApiToken(const std::string& token) const;
    Result<void> forgetXApiCredentials() const;
    JudgeBackendStatus judgeBackendStatus() const;
    bool judgeApiKeyStored() const;
    Result<JudgeBackendStatus> setJudgeBackend(const JudgeBackendChange& change) const;
    JudgeTestResult judgeTest(std::stop_token stop = {}) const;
    Result<void> saveJudgeAPIKey(const std::string& key) const;
    Result<void> forgetJudgeAPIKey() const;
    Result<ChatCompletionsJudge>
    judgeChatCompletions(const std::optional<std::string>& model) const;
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
