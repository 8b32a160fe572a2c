#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Judge/JudgeBackendStatus.h"
#include "QuarryCore/Judge/JudgeSettings.h"

namespace quarry {

// The judge-related variables of the process environment, read once where a run or a command
// begins.
struct JudgeEnvironment {
    // QUARRY_JUDGE_ENDPOINT as the judge service client reads it.
    std::string serviceEndpoint;
    // QUARRY_LLM_BASE_URL, QUARRY_LLM_MODEL and QUARRY_LLM_API_KEY, trimmed; absent when unset
    // or blank.
    std::optional<std::string> baseURL;
    std::optional<std::string> model;
    std::optional<std::string> apiKey;

    static JudgeEnvironment fromProcess(const QuarryEnvironment& environment);
};

// The judge one run uses, resolved once from the settings, the environment and the stored key.
struct JudgeSelection {
    // The vault slot of the chat-completions API key.
    static constexpr std::string_view apiKeySlot = "credential/llm-api-key";
    // The vault slot of the host the key was saved for.
    static constexpr std::string_view apiKeyHostSlot = "credential/llm-api-key-host";

    JudgeBackendKind chosen = JudgeBackendKind::automatic;
    // Never "auto": the service when its endpoint is set and not blank, else openai when a base
    // URL is configured, else grok.
    JudgeBackendKind effective = JudgeBackendKind::grok;
    // Trimmed, without trailing "/".
    std::optional<std::string> baseURL;
    std::optional<std::string> model;
    // The environment's key, else the stored one when the base URL's host is the one it was
    // saved for. Never shown, logged nor written out.
    std::optional<std::string> apiKey;
    // The host the stored key is bound to, in lower case: the one saved with it, else (a key
    // saved by an older build, or with no base URL) the settings' own base URL's host.
    std::optional<std::string> keyHost;
    // A key is stored but not sent: the base URL names another host than its own.
    bool keyWithheld = false;
    // 1 to 64.
    std::int64_t batchSize = JudgeSettings::defaultBatchSize;
    // 1 to 3600.
    std::int64_t timeoutSeconds = JudgeSettings::defaultTimeoutSeconds;

    static JudgeSelection resolve(const JudgeSettings& settings,
                                  const JudgeEnvironment& environment,
                                  const std::optional<std::string>& storedKey,
                                  const std::optional<std::string>& storedKeyHost = std::nullopt);

    // The record of `judge backend --json`: base URL, model, key and batch size where the
    // effective judge uses them.
    JudgeBackendStatus
    status(const std::optional<std::string>& serviceModel = std::nullopt,
           const std::optional<std::string>& serviceEndpoint = std::nullopt) const;

    // A chat-completions judge that lacks its base URL or model: what to set, for the user.
    std::optional<std::string> missingOpenAISetting() const;
};

} // namespace quarry
