#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Post/MatchStrength.h"

namespace quarry {

// The engagement counts of a card; an absent count is one the post never had.
struct AgentCardEngagement {
    std::optional<std::int64_t> views;
    std::optional<std::int64_t> likes;
    std::optional<std::int64_t> replies;
    std::optional<std::int64_t> reposts;

    bool operator==(const AgentCardEngagement&) const = default;
};
QY_RECORD(AgentCardEngagement, views, likes, replies, reposts)

// The compact, agent-facing view of one caught post; identified by `postId`.
struct AgentCard {
    std::string postId;
    std::string handle;
    std::optional<std::string> displayName;
    std::optional<std::string> sourceQuote;
    std::optional<std::string> matchReason;
    MatchStrength relevance;
    // May be empty.
    std::string url;
    std::optional<Timestamp> postedAt;
    Timestamp caughtAt;
    AgentCardEngagement engagement;
    bool unseen;
    bool starred;
    // "active" or "archived" for a lead; absent otherwise.
    std::optional<std::string> leadState;
    // Empty when the projection left them out.
    std::vector<std::string> monitorIds;

    bool operator==(const AgentCard&) const = default;
};
QY_RECORD(AgentCard, postId, handle, displayName, sourceQuote, matchReason, relevance, url,
          postedAt, caughtAt, engagement, unseen, starred, leadState, monitorIds)

} // namespace quarry
