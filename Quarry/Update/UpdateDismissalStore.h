#pragma once

#include <memory>
#include <string>

#include "Quarry/Platform/UserDefaults.h"
#include "Quarry/Update/UpdatePriority.h"
#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

// Remembers in the user defaults which offered version the user postponed and when, so that
// background checks leave it alone for a while: 24 hours for a normal update, 6 for an
// important one, never for a critical one.
class UpdateDismissalStore {
public:
    static constexpr const char* lastDismissedVersionKey =
        "com.quarry.appUpdate.lastDismissedVersion";
    static constexpr const char* lastDismissedAtKey = "com.quarry.appUpdate.lastDismissedAt";
    static constexpr const char* lastShownVersionKey = "com.quarry.appUpdate.lastShownVersion";

    static constexpr double normalSnoozeSeconds = 86400;
    static constexpr double importantSnoozeSeconds = 21600;

    explicit UpdateDismissalStore(std::shared_ptr<UserDefaults> defaults);

    // A missing or unreadable entry never snoozes: it answers no.
    bool isSnoozed(const std::string& version, UpdatePriority priority, Timestamp now) const;
    void recordDismissal(const std::string& version, Timestamp now);
    void markShown(const std::string& version);
    // Forgets the postponement once that version is installed; another version's stays.
    void clearDismissal(const std::string& ifVersion);

    const std::shared_ptr<UserDefaults>& defaults() const { return defaults_; }

private:
    std::shared_ptr<UserDefaults> defaults_;
};

} // namespace quarry
