/*
 * Works out which judge a run uses and with what address, model and key. `fromProcess` reads the
 * environment, `resolve` merges it with the saved settings and the stored key, and `status` and
 * `missingOpenAISetting` describe the result without changing it. For the base URL, model and key
 * an environment value wins over a stored one.
 */
#include "QuarryEngine/Judge/JudgeSelection.h"

#include <algorithm>
#include <cstdlib>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Judge/JudgeWorkerConfig.h"
#include "QuarryEngine/Platform/ServiceURL.h"

namespace quarry {

namespace {

// A blank variable counts as unset, so that it does not hide a saved setting in `resolve`.
std::optional<std::string> variable(const QuarryEnvironment& environment, const char* name) {
    auto value = environment.value(name);
    if (!value) return std::nullopt;
    std::string trimmed = Text::trimWhitespaceAndNewlines(*value);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::optional<std::string> nonBlank(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed = Text::trimWhitespaceAndNewlines(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// "host/v1//" becomes "host/v1"; text made only of slashes becomes empty, which `resolve` then
// drops.
std::string withoutTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

} // namespace

// The initialisers follow the field order; the last three share one type, so a swap would still
// compile.
JudgeEnvironment JudgeEnvironment::fromProcess(const QuarryEnvironment& environment) {
    return {JudgeWorkerConfig::endpoint(environment), variable(environment, "QUARRY_LLM_BASE_URL"),
            variable(environment, "QUARRY_LLM_MODEL"), variable(environment, "QUARRY_LLM_API_KEY")};
}

JudgeSelection JudgeSelection::resolve(const JudgeSettings& given,
                                       const JudgeEnvironment& environment,
                                       const std::optional<std::string>& storedKey,
                                       const std::optional<std::string>& storedKeyHost) {
    // Limits the numbers before use, so the batch size and timeout copied below are already in
    // range.
    const JudgeSettings settings = given.inRange();
    JudgeSelection out;
    out.chosen = settings.backend;
    if (auto base = environment.baseURL ? environment.baseURL : nonBlank(settings.baseURL))
        out.baseURL = withoutTrailingSlashes(*base);
    if (out.baseURL && out.baseURL->empty()) out.baseURL.reset();
    out.model = environment.model ? environment.model : nonBlank(settings.model);
    if (environment.apiKey) {
        out.apiKey = environment.apiKey;
    } else if (auto key = nonBlank(storedKey)) {
        // A key goes only to the host it was saved for, so that a changed base URL (or a
        // variable pointing elsewhere) does not carry it to another server.
        if (auto host = nonBlank(storedKeyHost))
            out.keyHost = Text::lowercased(*host);
        else if (auto own = nonBlank(settings.baseURL))
            out.keyHost = ServiceURL::hostOf(*own);
        const auto target =
            out.baseURL ? ServiceURL::hostOf(*out.baseURL) : std::optional<std::string>();
        // `target` is tested first because two absent hosts would compare equal. A key bound to
        // host A with a base URL on host B is withheld; with no base URL at all it is neither sent
        // nor marked as withheld.
        if (target && target == out.keyHost)
            out.apiKey = std::move(key);
        else if (out.baseURL)
            out.keyWithheld = true;
    }
    out.batchSize = settings.batchSize;
    out.timeoutSeconds = settings.timeoutSeconds;
    switch (settings.backend) {
    case JudgeBackendKind::automatic:
        out.effective = !Text::isBlank(environment.serviceEndpoint) ? JudgeBackendKind::service
                        : out.baseURL                               ? JudgeBackendKind::openai
                                                                    : JudgeBackendKind::grok;
        break;
    // An explicit choice is kept even when its settings are incomplete; for openai,
    // `missingOpenAISetting` can then name what is lacking.
    default:
        out.effective = settings.backend;
    }
    return out;
}

// Fills only what the effective judge uses, so grok reports just the chosen and effective kinds.
// The key itself is not copied, only whether there is one.
JudgeBackendStatus JudgeSelection::status(const std::optional<std::string>& serviceModel,
                                          const std::optional<std::string>& serviceEndpoint) const {
    JudgeBackendStatus status;
    status.backend = chosen;
    status.effective = effective;
    switch (effective) {
    case JudgeBackendKind::openai:
        // A user name and password in the address are shown as no more than that they are there.
        if (baseURL) status.baseURL = ServiceURL::withoutUserInfo(*baseURL);
        status.model = model;
        status.hasKey = apiKey.has_value();
        status.batchSize = batchSize;
        status.timeoutSeconds = timeoutSeconds;
        if (keyWithheld) {
            status.keyWithheld = true;
            status.keyHost = keyHost;
        }
        break;
    case JudgeBackendKind::service:
        if (serviceEndpoint && !Text::isBlank(*serviceEndpoint))
            status.baseURL =
                ServiceURL::withoutUserInfo(Text::trimWhitespaceAndNewlines(*serviceEndpoint));
        status.model = serviceModel;
        break;
    default:
        break;
    }
    return status;
}

// Looks only at the base URL and the model, not at `effective`, so the result matters only for a
// run judged through openai. A missing key is not reported.
std::optional<std::string> JudgeSelection::missingOpenAISetting() const {
    if (baseURL && model) return std::nullopt;
    std::string missing = !baseURL && !model ? "a base URL and a model"
                          : !baseURL         ? "a base URL"
                                             : "a model";
    return "Judging through an OpenAI-compatible endpoint needs " + missing +
           ": quarryctl judge backend set openai --base-url URL --model MODEL";
}

} // namespace quarry
