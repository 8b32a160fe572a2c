#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Post/TweetData.h"

namespace quarry {

// A starred post kept with its account, the monitors that caught it and the user's triage.
struct HarvestedLead {
    std::string id;
    std::string postId;
    std::string accountId;
    std::vector<std::string> monitorIds;
    TweetData sourcePost;
    Timestamp starredAt;
    std::optional<Timestamp> archivedAt;
    std::optional<std::string> archiveNote;
    std::vector<std::string> tags;
    Timestamp createdAt;
    Timestamp updatedAt;

    bool active() const { return !archivedAt.has_value(); }

    bool operator==(const HarvestedLead&) const = default;
};
QY_RECORD(HarvestedLead, id, postId, accountId, monitorIds, sourcePost, starredAt, archivedAt,
          archiveNote, tags, createdAt, updatedAt)

} // namespace quarry
