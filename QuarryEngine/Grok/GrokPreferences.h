#pragma once

#include <filesystem>
#include <functional>

#include "QuarryCore/Environment/QuarryEnvironment.h"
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
    // Returns the value as if saved; a failed write is silent.
    static GrokPreferences save(const GrokPreferences& value, const std::filesystem::path& file);
    // `edit` applied to the file as it is under its lock, and written; a failed write is silent.
    static GrokPreferences change(const std::function<void(GrokPreferences&)>& edit,
                                  const std::filesystem::path& file);
    static GrokPreferences setEconomyMode(bool on, const std::filesystem::path& file);
    static GrokPreferences setXApiMode(XAPIMode mode, const std::filesystem::path& file);
    // A verified key turns "disabled" into "fallback"; the other modes stay.
    static GrokPreferences enableFallbackAfterVerify(const std::filesystem::path& file);

    // The process-wide budget, the default preset until a caller sets it.
    static GrokCallBudget currentBudget();
    static void setCurrentBudget(const GrokCallBudget& budget);
    // `base` tightened by economy mode when it is on.
    static GrokCallBudget resolved(const GrokCallBudget& base, const std::filesystem::path& file);
};

} // namespace quarry
