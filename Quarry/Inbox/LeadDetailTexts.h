#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QtCore/QVariantMap>

#include "Quarry/Inbox/LeadInboxSnapshot.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Lead/LeadInboxRow.h"
#include "QuarryCore/Post/CaughtPost.h"

namespace quarry {

// What the lead detail pane shows of one lead, worked out from the listed row, its detail when
// fetched, and the inbox snapshot, against `now`.
struct LeadDetailTexts {
    // When the lead's post was written, else when it was starred: the one time its row and its
    // detail pane both count from.
    static Timestamp postedTime(const LeadInboxRow& row) {
        return row.lead.sourcePost.postedAt.value_or(row.lead.starredAt);
    }
    // The detail's caught post seen and starred, else one made up from the lead.
    static CaughtPost sourceFeedItem(const LeadInboxRow& row,
                                     const std::optional<LeadGetResult>& detail, Timestamp now);
    // "Not replied to this post", or "Replied to this post 2h ago", then " · last replied to @h
    // 2h ago" while the account was contacted.
    static std::string replyStateLine(const LeadReplySummary& reply, const std::string& handle,
                                      Timestamp now);
    // The lead's own tags, then the seed tags, then the inbox's other lead tags, each once.
    static std::vector<std::string> tagSuggestions(const LeadInboxRow& row,
                                                   const LeadInboxSnapshot& snapshot);
    // The confirmation's title: the guardrail's message, a line break and "Reply again?".
    static std::string guardrailTitle(const LeadReplySummary& reply);
    // "Marked replied · 5m ago" or "Replied via drawer · 3d ago".
    static std::string contactTimelineLabel(const Contact& contact, Timestamp now);

    // Every text and list the pane binds to (see the keys in the source).
    static QVariantMap pane(const LeadInboxRow& row, const std::optional<LeadGetResult>& detail,
                            const LeadInboxSnapshot& snapshot, Timestamp now);
};

} // namespace quarry
