#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Agent/AgentCard.h"
#include "QuarryCore/Monitor/MonitorFeedRequest.h"
#include "QuarryCore/Post/CaughtPost.h"

namespace quarry {

// Turns stored caught posts into agent cards. Pure; never fails.
struct AgentCardProjection {
    // Longest quote taken from the post text, in user-perceived characters.
    static constexpr std::size_t kQuoteLimit = 240;

    // `leadState` is copied as given; monitor ids are listed only when `includeMonitorIds`.
    static AgentCard card(const CaughtPost& post, const std::optional<std::string>& leadState,
                          bool includeMonitorIds);
    // The stored URL trimmed, else the permalink from the handle, else the empty text.
    static std::string canonicalURL(const CaughtPost& post);
    // "active" without an archive time, "archived" with one.
    static std::string leadStateLabel(const std::optional<Timestamp>& archivedAt);
    // The filter key kept in feed cursors: monitor (or "all"), match, sort and the two flags as
    // "1"/"0", joined by ":" without escaping.
    static std::string feedFilterHash(const std::optional<std::string>& monitorId,
                                      MonitorFeedMatch match, MonitorFeedSort sort, bool unseenOnly,
                                      bool includeHidden);
};

} // namespace quarry
