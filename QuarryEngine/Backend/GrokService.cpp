/*
 * Carries out the Grok and X API operations by handing each one to a shared part of the backend:
 * the gateway, the X search, the health record, the lead store or the credential vault. Warming,
 * asking and searching first check the model name and answer with a result that holds the refusal,
 * so a refused name gets no further. The preferences live in a file whose path is worked out from
 * the backend's environment on each call. A new X API token passes through three steps in order:
 * verification, the vault, then the preferences.
 */
#include "QuarryEngine/Backend/GrokService.h"

#include <utility>

#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokLivenessProbe.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

std::filesystem::path GrokService::preferencesFile() const {
    return GrokPreferencesFile::defaultFile(backend_.environment());
}

// A refusal comes back as an ordinary result that repeats the context id and model, so the caller
// can tell which request it answers. For example "-x" is refused because its first character is
// neither a letter nor a digit, an empty name is refused too, and "grok-build" passes.
GrokWarmResult GrokService::warmGrok(const GrokWarmRequest& request) const {
    if (auto refused = GrokModelId::refusal(request.model)) {
        GrokWarmResult result;
        result.contextId = request.contextId;
        result.model = request.model;
        result.error = std::move(refused);
        return result;
    }
    return parts_->grok.warm(request);
}

GrokSessionsJSON GrokService::grokSessions(const std::optional<std::string>& contextId) const {
    return parts_->grok.sessions(contextId);
}

GrokSessionsJSON
GrokService::forgetGrokSession(const std::string& contextId,
                               const std::optional<std::string>& model,
                               const std::optional<std::string>& workingDir) const {
    return parts_->grok.forget(contextId, model, workingDir);
}

GrokAskResult GrokService::askGrok(const GrokAskRequest& request, std::stop_token stop) const {
    if (auto refused = GrokModelId::refusal(request.model)) {
        GrokAskResult result;
        result.contextId = request.contextId;
        result.model = request.model;
        result.error = std::move(refused);
        return result;
    }
    return parts_->grok.ask(request, std::move(stop));
}

XSearchResult GrokService::searchX(const XSearchRequest& request) const {
    if (auto refused = GrokModelId::refusal(request.model)) {
        // The values are matched to the fields by position, with the refusal in eighth place, so a
        // field added or moved in XSearchResult must be followed here.
        return XSearchResult{false,        request.query,      request.model,
                             {},           std::nullopt,       std::nullopt,
                             std::nullopt, std::move(refused), std::nullopt};
    }
    return parts_->xSearch.search(request);
}

void GrokService::shutdownGrokWorkers() const {
    parts_->grok.shutdownAll();
}

GrokHealthStatus GrokService::grokHealth(Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    // Read where they lie: the window asks for this as it starts, over a store of any size.
    return parts_->health->status(store.storedMonitors(), store.storedRuns(std::nullopt), now);
}

// Empty lists stand where grokHealth passes the stored monitors and runs, so the lead store is not
// touched.
GrokHealthStatus GrokService::grokHealthBeforeStore(Timestamp now) const {
    return parts_->health->status({}, {}, now);
}

GrokLivenessProbeResult GrokService::grokLivenessProbe(bool force, std::stop_token stop) const {
    return GrokLivenessProbe(parts_->grok, parts_->health)
        .run(force, "grok-build", std::move(stop));
}

GrokHealthSnapshot GrokService::grokHealthResume() const {
    return parts_->health->acknowledgeCircuitReset();
}

GrokHealthSnapshot GrokService::grokHealthSnapshot() const {
    return parts_->health->currentSnapshot();
}

// Hands out a share in the record, not a copy: changes made through it show in the health calls
// here, and the record lives on while the caller holds it.
std::shared_ptr<GrokHealth> GrokService::grokHealthRecord() const {
    return parts_->health;
}

GrokCostReport GrokService::grokCostReport(Timestamp now) const {
    // One status supplies the snapshot, the estimate and the economy mode, so the three belong to
    // the same moment. It reads the lead store, as grokHealth does.
    const GrokHealthStatus status = grokHealth(now);
    const GrokCallBudget effective =
        GrokPreferencesFile::resolved(GrokPreferencesFile::currentBudget(), preferencesFile());
    return GrokCostReport{status.snapshot, status.estimate, status.economyMode,
                          effective.summary()};
}

GrokPreferences GrokService::grokPreferences() const {
    return GrokPreferencesFile::load(preferencesFile());
}

Result<GrokPreferences> GrokService::setGrokEconomyMode(bool on) const {
    return GrokPreferencesFile::setEconomyMode(on, preferencesFile());
}

Result<GrokPreferences> GrokService::setXApiMode(XAPIMode mode) const {
    return GrokPreferencesFile::setXApiMode(mode, preferencesFile());
}

XAPICredentialStore::XAPICredentialMeta GrokService::xApiCredentialMeta() const {
    return parts_->xApiCredentials->verificationMeta();
}

bool GrokService::xApiHasToken() const {
    return parts_->xApiCredentials->hasToken();
}

bool GrokService::xApiHasVerifiedToken() const {
    return parts_->xApiCredentials->hasVerifiedToken();
}

// Nothing is verified here. The `true` below marks the token as verified on the caller's word, so
// call this only after a check has succeeded.
Result<void, XAPICredentialFailure>
GrokService::saveVerifiedXApiToken(const std::string& token) const {
    auto saved = parts_->xApiCredentials->saveBearerToken(token, true);
    if (!saved.ok()) return std::move(saved).error();
    // The token is saved either way; a mode left at "disabled" is what the settings then show.
    if (auto mode = GrokPreferencesFile::enableFallbackAfterVerify(preferencesFile()); !mode.ok())
        QYLog::shared().log("grok", "X API fallback not turned on: " + mode.error().message);
    return {};
}

Result<void> GrokService::verifyAndSaveXApiToken(const std::string& token,
                                                 const XAPISearchService& xApi) const {
    // The check comes before the save, so a candidate that fails never replaces the stored token.
    if (auto failed = xApi.verifyToken(token); !failed.ok()) {
        // The stored token loses its verification only when it is the one refused for good.
        parts_->xApiCredentials->recordVerificationFailure(token, failed.error());
        return failed;
    }
    // Only a vault failure arrives here. A fallback that could not be turned on is merely logged,
    // so success does not prove that the X API mode changed.
    if (auto saved = saveVerifiedXApiToken(token); !saved) {
        return ErrorEnvelope{"X_API_STORE_FAILED",
                             saved.error().description(),
                             std::nullopt,
                             std::nullopt,
                             true,
                             false,
                             std::nullopt,
                             std::nullopt};
    }
    return {};
}

// Checks the token through the same X API service that the backend's X search holds.
Result<void> GrokService::verifyAndSaveXApiToken(const std::string& token) const {
    return verifyAndSaveXApiToken(token, parts_->xSearch.xApi());
}

// Only the vault is changed; the X API mode in the preferences stays as it was.
Result<void> GrokService::forgetXApiCredentials() const {
    if (auto deleted = parts_->xApiCredentials->deleteBearerToken(); !deleted)
        return ErrorEnvelope::plain(
            "STORAGE_WRITE_FAILED",
            "The X API token could not be removed: " + deleted.error().description(), true);
    return {};
}

} // namespace quarry
