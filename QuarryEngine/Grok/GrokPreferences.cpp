/*
 * Loads and changes the Grok preferences file, and holds the call budget in force for this
 * process. Each writer goes through change, which edits the file under its lock, while load reads
 * without it. The budget lives in memory behind its own mutex and is not written to the file;
 * resolved joins the two sides by applying the saved economy mode to a budget the caller passes
 * in.
 */
#include "QuarryEngine/Grok/GrokPreferences.h"

#include <mutex>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/LockedFileUpdate.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

namespace {
// Guards `budget`, which is handed out and replaced as a whole copy, so a reader cannot see one
// half changed.
std::mutex budgetMutex;
GrokCallBudget budget = GrokCallBudget::defaultBudget();
} // namespace

std::filesystem::path GrokPreferencesFile::defaultFile(const QuarryEnvironment& environment) {
    return fileIn(QuarryPaths::support(environment));
}

std::filesystem::path GrokPreferencesFile::fileIn(const std::filesystem::path& supportFolder) {
    return supportFolder / "Settings" / "grok-preferences.json";
}

GrokPreferences GrokPreferencesFile::load(const std::filesystem::path& file) {
    auto read = Files::read(file);
    // A missing, unreadable or undecodable file gives the default preferences, with no error for
    // the caller to tell them apart.
    if (!read.ok()) return {};
    return CoreJSON::tryDecode<GrokPreferences>(read.bytes).value_or(GrokPreferences{});
}

Result<GrokPreferences> GrokPreferencesFile::save(const GrokPreferences& value,
                                                  const std::filesystem::path& file) {
    // Replaces every field, including one another process has just changed; setEconomyMode and
    // setXApiMode touch a single field and keep the rest.
    return change([&](GrokPreferences& p) { p = value; }, file);
}

Result<GrokPreferences>
GrokPreferencesFile::change(const std::function<void(GrokPreferences&)>& edit,
                            const std::filesystem::path& file) {
    // Under the file's lock and from the file as it is now, so that a change made meanwhile by
    // another process is kept.
    auto changed = LockedFileUpdate::change<GrokPreferences>(file, edit);
    if (changed.ok()) return changed.value();
    return ErrorEnvelope::fromCatalog("SETTINGS_WRITE_FAILED",
                                      "Settings/" + file.filename().string() +
                                          " could not be saved: " + changed.error().message);
}

Result<GrokPreferences> GrokPreferencesFile::setEconomyMode(bool on,
                                                            const std::filesystem::path& file) {
    return change([on](GrokPreferences& p) { p.economyMode = on; }, file);
}

Result<GrokPreferences> GrokPreferencesFile::setXApiMode(XAPIMode mode,
                                                         const std::filesystem::path& file) {
    return change([mode](GrokPreferences& p) { p.xApiMode = mode; }, file);
}

Result<GrokPreferences>
GrokPreferencesFile::enableFallbackAfterVerify(const std::filesystem::path& file) {
    return change(
        [](GrokPreferences& p) {
            // Raises disabled to fallback and leaves any other mode alone, so verifying a key
            // again does not undo a choice already made.
            if (p.xApiMode == XAPIMode::disabled) p.xApiMode = XAPIMode::fallback;
        },
        file);
}

GrokCallBudget GrokPreferencesFile::currentBudget() {
    std::lock_guard lock(budgetMutex);
    return budget;
}

void GrokPreferencesFile::setCurrentBudget(const GrokCallBudget& value) {
    std::lock_guard lock(budgetMutex);
    budget = value;
}

GrokCallBudget GrokPreferencesFile::resolved(const GrokCallBudget& base,
                                             const std::filesystem::path& file) {
    // Reads the file on each call, so a changed economy mode counts from the next call on. The
    // budget from setCurrentBudget plays no part unless passed as `base`.
    return GrokCallBudget::inForce(base, load(file).economyMode);
}

} // namespace quarry
