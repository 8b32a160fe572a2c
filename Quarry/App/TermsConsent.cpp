/*
 * Compares the stored version with the current one as exact text, so a record of an older or a
 * newer version asks again.
 */
#include "Quarry/App/TermsConsent.h"

#include <string>

namespace quarry {

bool TermsConsent::needsTermsConsent(const UserDefaults& defaults) {
    const auto accepted = defaults.string(acceptedVersionKey);
    return !accepted || *accepted != currentTermsVersion;
}

void TermsConsent::recordTermsAcceptance(UserDefaults& defaults, const Clock& clock) {
    defaults.set(acceptedVersionKey, std::string(currentTermsVersion));
    defaults.set(acceptedAtKey, clock.now());
}

bool TermsConsent::termsGate(const UserDefaults& defaults, const QuarryEnvironment& environment) {
    // Skipping writes nothing, so a later start without the variable still asks if consent is
    // missing.
    if (environment.has(skipVariable)) return false;
    return needsTermsConsent(defaults);
}

} // namespace quarry
