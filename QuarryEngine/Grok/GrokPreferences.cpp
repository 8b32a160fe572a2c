#include "QuarryEngine/Grok/GrokPreferences.h"

#include <mutex>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

namespace {
std::mutex budgetMutex;
GrokCallBudget budget = GrokCallBudget::defaultBudget();
} // namespace

std::filesystem::path GrokPreferencesFile::defaultFile() {
    return QuarryPaths::support() / "Settings" / "grok-preferences.json";
}

GrokPreferences GrokPreferencesFile::load(const std::optional<std::filesystem::path>& file) {
    auto read = Files::read(file.value_or(defaultFile()));
    if (!read.ok()) return {};
    return CoreJSON::tryDecode<GrokPreferences>(read.bytes).value_or(GrokPreferences{});
}

GrokPreferences GrokPreferencesFile::save(const GrokPreferences& value,
                                          const std::optional<std::filesystem::path>& file) {
    auto path = file.value_or(defaultFile());
    QuarryPaths::ensureDirectory(path.parent_path());
    try {
        (void)Files::writeAtomically(path, CoreJSON::string(value));
    } catch (...) {
    }
    return value;
}

GrokPreferences
GrokPreferencesFile::setEconomyMode(bool on, const std::optional<std::filesystem::path>& file) {
    auto p = load(file);
    p.economyMode = on;
    return save(p, file);
}

GrokPreferences GrokPreferencesFile::setXApiMode(XAPIMode mode,
                                                 const std::optional<std::filesystem::path>& file) {
    auto p = load(file);
    p.xApiMode = mode;
    return save(p, file);
}

GrokPreferences
GrokPreferencesFile::enableFallbackAfterVerify(const std::optional<std::filesystem::path>& file) {
    auto p = load(file);
    if (p.xApiMode == XAPIMode::disabled) p.xApiMode = XAPIMode::fallback;
    return save(p, file);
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
                                             const std::optional<std::filesystem::path>& file) {
    return GrokCallBudget::inForce(base, load(file).economyMode);
}

} // namespace quarry
