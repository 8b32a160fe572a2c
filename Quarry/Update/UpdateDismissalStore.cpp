/*
 * Holds a single postponement in the user defaults, a version with its time, and answers from it
 * whether an offer should stay quiet. A new dismissal overwrites the previous one, so only the
 * latest counts.
 */
#include "Quarry/Update/UpdateDismissalStore.h"

namespace quarry {

UpdateDismissalStore::UpdateDismissalStore(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

bool UpdateDismissalStore::isSnoozed(const std::string& version, UpdatePriority priority,
                                     Timestamp now) const {
    if (priority == UpdatePriority::critical) return false;
    const auto dismissed = defaults_->string(lastDismissedVersionKey);
    if (!dismissed || *dismissed != version) return false;
    const auto at = defaults_->date(lastDismissedAtKey);
    if (!at) return false;
    const double window =
        priority == UpdatePriority::important ? importantSnoozeSeconds : normalSnoozeSeconds;
    // The window excludes its end: a normal update dismissed at second 0 is still snoozed at 86399
    // and offered again at 86400, an important one again at 21600.
    return now.secondsSince(*at) < window;
}

void UpdateDismissalStore::recordDismissal(const std::string& version, Timestamp now) {
    defaults_->set(lastDismissedVersionKey, version);
    defaults_->set(lastDismissedAtKey, now);
}

void UpdateDismissalStore::markShown(const std::string& version) {
    defaults_->set(lastShownVersionKey, version);
}

void UpdateDismissalStore::clearDismissal(const std::string& ifVersion) {
    const auto dismissed = defaults_->string(lastDismissedVersionKey);
    if (!dismissed || *dismissed != ifVersion) return;
    defaults_->remove(lastDismissedVersionKey);
    defaults_->remove(lastDismissedAtKey);
}

} // namespace quarry
