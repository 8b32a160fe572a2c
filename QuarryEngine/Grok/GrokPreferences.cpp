#include "QuarryEngine/Grok/GrokPreferences.h"

#include <boost/json/parse.hpp>

#include <mutex>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

namespace {
std::mutex budgetMutex;
GrokCallBudget budget = GrokCallBudget::defaultBudget();
} // namespace

std::filesystem::path GrokPreferences::defaultFile() {
    return QuarryPaths::support() / "Settings" / "grok-preferences.json";
}

GrokPreferences GrokPreferences::load(const std::optional<std::filesystem::path> &file) {
    auto read = Files::read(file.value_or(defaultFile()));
    if (!read.ok())
        return {};
    boost::system::error_code ec;
    auto value = boost::json::parse(read.bytes, ec);
    if (ec || !value.is_object())
        return {};
    GrokPreferences out;
    const auto &o = value.as_object();
    if (auto *e = o.if_contains("economyMode"); e && !e->is_null()) {
        if (!e->is_bool())
            return {};
        out.economyMode = e->as_bool();
    }
    if (auto *m = o.if_contains("xApiMode"); m && !m->is_null()) {
        if (!m->is_string())
            return {};
        auto mode = enumFromRaw<XAPIMode>(std::string_view(m->as_string()));
        if (!mode)
            return {};
        out.xApiMode = *mode;
    }
    return out;
}

GrokPreferences GrokPreferences::save(const GrokPreferences &value,
                                      const std::optional<std::filesystem::path> &file) {
    auto path = file.value_or(defaultFile());
    QuarryPaths::ensureDirectory(path.parent_path());
    boost::json::object o{{"economyMode", value.economyMode},
                          {"xApiMode", std::string(rawValue(value.xApiMode))}};
    try {
        (void)Files::writeAtomically(path, CoreJSON::write(o));
    } catch (...) {
    }
    return value;
}

GrokPreferences GrokPreferences::setEconomyMode(bool on,
                                                const std::optional<std::filesystem::path> &file) {
    auto p = load(file);
    p.economyMode = on;
    return save(p, file);
}

GrokPreferences GrokPreferences::setXApiMode(XAPIMode mode,
                                             const std::optional<std::filesystem::path> &file) {
    auto p = load(file);
    p.xApiMode = mode;
    return save(p, file);
}

GrokPreferences
GrokPreferences::enableFallbackAfterVerify(const std::optional<std::filesystem::path> &file) {
    auto p = load(file);
    if (p.xApiMode == XAPIMode::disabled)
        p.xApiMode = XAPIMode::fallback;
    return save(p, file);
}

GrokCallBudget GrokPreferences::currentBudget() {
    std::lock_guard lock(budgetMutex);
    return budget;
}

void GrokPreferences::setCurrentBudget(const GrokCallBudget &value) {
    std::lock_guard lock(budgetMutex);
    budget = value;
}

GrokCallBudget GrokPreferences::resolved(const GrokCallBudget &base,
                                         const std::optional<std::filesystem::path> &file) {
    return GrokCallBudget::inForce(base, load(file).economyMode);
}

} // namespace quarry
