#pragma once

#include <filesystem>
#include <functional>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Grok/GrokCallBudget.h"
#include "QuarryCore/Grok/GrokPreferences.h"

namespace quarry {

// The file of the user's Grok preferences, Settings/grok-preferences.json; read afresh on every
// use, so a change made in one process applies at the next run of every other.
struct GrokPreferencesFile {

    // The file in the support folder of `environment`.
    static std::filesystem::path defaultFile(const QuarryEnvironment& environment);
    // The file in the support folder `supportFolder`.
    static std::filesystem::path fileIn(const std::filesystem::path& supportFolder);
    // The defaults when the file is missing, unreadable or holds a wrong value.
    static GrokPreferences load(const std::filesystem::path& file);
    // The value as saved, or SETTINGS_WRITE_FAILED naming the file and why (the file then as
    // it was): a change that was not saved is never reported as made.
    static Result<GrokPreferences> save(const GrokPreferences& value,
                                        const std::filesystem::path& file);
    // `edit` applied to the file as it is under its lock, and written.
    static Result<GrokPreferences> change(const std::function<void(GrokPreferences&)>& edit,
                                          const std::filesystem::path& file);
    static Result<GrokPreferences> setEconomyMode(bool on, const std::filesystem::path& file);
    static Result<GrokPreferences> setXApiMode(XAPIMode mode, const std::filesystem::path& file);
    // A verified key turns "disabled" into "fallback"; the other modes stay.
    static Result<GrokPreferences> enableFallbackAfterVerify(const std::filesystem::path& file);

    // The process-wide budget, the default preset until a caller sets it.
    static GrokCallBudget currentBudget();
    static void setCurrentBudget(const GrokCallBudget& budget);
    // `base` tightened by economy mode when it is on.
    static GrokCallBudget resolved(const GrokCallBudget& base, const std::filesystem::path& file);
};

} // namespace quarry
