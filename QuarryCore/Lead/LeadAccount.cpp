/*
 * Builds account values and lists the names an account goes by. Both factories end in one
 * aggregate initialisation, which is where the "@" signs are stripped from the current handle;
 * prior handles pass through as given.
 */
#include "QuarryCore/Lead/LeadAccount.h"

#include "QuarryCore/Lead/HandleText.h"

namespace quarry {

LeadAccount LeadAccount::standBy(std::string id, std::string_view handle) {
    // Goes through make so that a stand-by handle is stripped the same way.
    return make(std::move(id), handle, {}, std::nullopt, std::nullopt, std::nullopt, {}, {}, {}, {},
                {}, std::nullopt);
}

std::vector<std::string> LeadAccount::handles() const {
    // Nothing is deduplicated: handle "b" with prior handles "a" and "b" gives "b", "a", "b".
    std::vector<std::string> out{handle};
    out.insert(out.end(), priorHandles.begin(), priorHandles.end());
    return out;
}

LeadAccount
LeadAccount::make(std::string id, std::string_view handle, std::vector<std::string> priorHandles,
                  std::optional<std::string> displayName, std::optional<Timestamp> firstSurfacedAt,
                  std::optional<Timestamp> lastSurfacedAt, std::vector<std::string> caughtPostIds,
                  std::vector<std::string> starredPostIds, std::vector<std::string> archivedLeadIds,
                  std::vector<std::string> matchedMonitorIds, std::vector<std::string> tags,
                  std::optional<std::string> notes) {
    // Values bind to fields by position. The neighbouring string vectors share a type, so swapping
    // two of them would still compile and silently file ids under the wrong field.
    return LeadAccount{std::move(id),
                       HandleText::removingAtSigns(handle),
                       std::move(priorHandles),
                       std::move(displayName),
                       firstSurfacedAt,
                       lastSurfacedAt,
                       std::move(caughtPostIds),
                       std::move(starredPostIds),
                       std::move(archivedLeadIds),
                       std::move(matchedMonitorIds),
                       std::move(tags),
                       std::move(notes)};
}

} // namespace quarry
