/*
 * Reduces several sources to one SetupReadiness verdict: simulator tokens, probe records and the
 * error codes of failed operations. Each mapping is a fixed table without state, and input that
 * fits no token or code gives no value rather than a guess. The error codes appear twice, in
 * fromErrorCode and in the set that isSetupClass searches, and the two lists must stay in step.
 */
#include "QuarryCore/Setup/SetupReadiness.h"

#include "QuarryCore/Text/Text.h"

namespace quarry {

std::string_view SetupReadinessRules::simulatorToken(SetupReadiness r) {
    switch (r) {
    case SetupReadiness::missing:
        return "missing";
    case SetupReadiness::installing:
        return "installing";
    case SetupReadiness::authUnknown:
        return "auth_unknown";
    case SetupReadiness::authRequired:
        return "auth_required";
    case SetupReadiness::ready:
        return "ready";
    case SetupReadiness::probeFailed:
        return "probe_failed";
    }
    return "";
}

std::optional<SetupReadiness> SetupReadinessRules::fromSimulatorToken(std::string_view token) {
    // Normalising first lets " Auth_Required\n" match "auth_required".
    auto t = Text::lowercased(Text::trimWhitespaceAndNewlines(token));
    if (t == "missing") return SetupReadiness::missing;
    if (t == "installing") return SetupReadiness::installing;
    // Besides the token simulatorToken writes, this takes the spelling without an underscore and a
    // longer alias, so reading accepts more than writing produces.
    if (t == "auth_unknown" || t == "authunknown" || t == "installed_auth_unknown")
        return SetupReadiness::authUnknown;
    if (t == "auth_required" || t == "authrequired" || t == "installed_not_signed_in")
        return SetupReadiness::authRequired;
    if (t == "ready") return SetupReadiness::ready;
    if (t == "probe_failed" || t == "probefailed") return SetupReadiness::probeFailed;
    return std::nullopt;
}

SetupReadiness SetupReadinessRules::fromProbe(const ToolProbeRecord& probe, bool authProbed) {
    switch (probe.status.kind()) {
    case ModelSetupStatus::Kind::notInstalled:
    // A shim awaiting confirmation counts as missing, just as its error code does in
    // fromErrorCode.
    case ModelSetupStatus::Kind::shimmedNeedsConfirm:
        return SetupReadiness::missing;
    case ModelSetupStatus::Kind::installedNotSignedIn:
        return SetupReadiness::authRequired;
    case ModelSetupStatus::Kind::probeFailed:
        return SetupReadiness::probeFailed;
    case ModelSetupStatus::Kind::ready:
        // Without a sign-in probe, a ready status proves only that the tool works, so the verdict
        // drops to authUnknown.
        return authProbed ? SetupReadiness::ready : SetupReadiness::authUnknown;
    case ModelSetupStatus::Kind::installedNotProbed:
        return SetupReadiness::authUnknown;
    }
    return SetupReadiness::authUnknown;
}

std::optional<SetupReadiness> SetupReadinessRules::fromErrorCode(std::string_view code) {
    if (code == "GROK_NOT_INSTALLED" || code == "GROK_SHIM_NEEDS_CONFIRM")
        return SetupReadiness::missing;
    if (code == "GROK_AUTH_REQUIRED") return SetupReadiness::authRequired;
    if (code == "GROK_PROBE_FAILED" || code == "GROK_RUN_FAILED")
        return SetupReadiness::probeFailed;
    return std::nullopt;
}

const std::set<std::string, std::less<>>& SetupReadinessRules::setupClassErrorCodes() {
    // Built once, on the first call, and shared afterwards; std::less<> allows lookups by
    // string_view without building a string.
    static const std::set<std::string, std::less<>> codes{
        "GROK_NOT_INSTALLED", "GROK_AUTH_REQUIRED", "GROK_SHIM_NEEDS_CONFIRM", "GROK_PROBE_FAILED",
        "GROK_RUN_FAILED"};
    return codes;
}

bool SetupReadinessRules::isSetupClass(const ErrorEnvelope& error) {
    return setupClassErrorCodes().count(error.code) > 0;
}

} // namespace quarry
