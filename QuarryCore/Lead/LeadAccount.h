#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// What is remembered of one post author. Built on demand by the lead store; only its tags, note
// and prior handles are stored.
struct LeadAccount {
    std::string id;
    std::string handle;
    std::vector<std::string> priorHandles;
    std::optional<std::string> displayName;
    std::optional<Timestamp> firstSurfacedAt;
    std::optional<Timestamp> lastSurfacedAt;
    std::vector<std::string> caughtPostIds;
    std::vector<std::string> starredPostIds;
    std::vector<std::string> archivedLeadIds;
    std::vector<std::string> matchedMonitorIds;
    std::vector<std::string> tags;
    std::optional<std::string> notes;

    // Stores `handle` without any "@" and everything else as given. Decoding keeps the handle
    // exactly as written.
    static LeadAccount
    make(std::string id, std::string_view handle, std::vector<std::string> priorHandles,
         std::optional<std::string> displayName, std::optional<Timestamp> firstSurfacedAt,
         std::optional<Timestamp> lastSurfacedAt, std::vector<std::string> caughtPostIds,
         std::vector<std::string> starredPostIds, std::vector<std::string> archivedLeadIds,
         std::vector<std::string> matchedMonitorIds, std::vector<std::string> tags,
         std::optional<std::string> notes);
    // The account shown for a lead whose author the store cannot build from its memory: the id
    // and the post's handle, nothing else.
    static LeadAccount standBy(std::string id, std::string_view handle);

    // The current handle, then the prior ones: every name its contacts may be filed under.
    std::vector<std::string> handles() const;

    bool operator==(const LeadAccount&) const = default;
};
QY_RECORD(LeadAccount, id, handle, priorHandles, displayName, firstSurfacedAt, lastSurfacedAt,
          caughtPostIds, starredPostIds, archivedLeadIds, matchedMonitorIds, tags, notes)

} // namespace quarry
