/*
 * Builds records by value around one fixed instant, t0, with at() giving every other time as an
 * offset from it. Larger samples call smaller ones: fullRow() holds fullLead(), which holds
 * fullPost(), so an edit to the post reaches the samples built on it. The ids agree across
 * records, with post 1900 and account acme tying the caught post, lead, account, contact and
 * summary together. Builders that name their fields leave the rest to defaults, while those that
 * fill by position depend on declaration order. Each call returns a fresh object, so callers can
 * alter their own copy.
 */
#pragma once

// Small minimal and full samples of the lead, account, contact, voice and reply records.
// Timestamps hold whole seconds, as the shared JSON form keeps them.

#include <chrono>

#include "QuarryCore/Contact/Contact.h"
#include "QuarryCore/Contact/ContactHistoryResult.h"
#include "QuarryCore/Contact/LeadReplySummary.h"
#include "QuarryCore/Contact/ReplyGuardrail.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Lead/LeadAccount.h"
#include "QuarryCore/Lead/LeadAccountListFilter.h"
#include "QuarryCore/Lead/LeadAccountStarredPost.h"
#include "QuarryCore/Lead/LeadInboxFilter.h"
#include "QuarryCore/Lead/LeadInboxRow.h"
#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryCore/Post/TweetData.h"
#include "QuarryCore/Reply/ReplyDraftGeneration.h"
#include "QuarryCore/Reply/ReplyDraftRequest.h"
#include "QuarryCore/Voice/VoiceProfile.h"

namespace quarry::leadsamples {

// As an inline variable this is one object shared by all sources that include the header, not a
// copy in each.
inline const Timestamp t0 = Timestamp::fromSeconds(1740821400); // 2025-03-01T09:30:00Z
// Negative offsets go back in time: at(-3600) is 08:30:00Z on the same day, and at(-86400) is
// 09:30:00Z on 28 February.
inline Timestamp at(std::int64_t secondsAfter) {
    return t0 + std::chrono::seconds(secondsAfter);
}

// The url and text are set but empty, so a reader has to tell an empty required string from a
// missing one.
inline TweetData minimalPost() {
    return TweetData{.postId = "1900", .url = "", .handle = "acme", .verified = false, .text = ""};
}

// The text holds a line break and double quotes, which JSON has to escape. Zero reposts is a set
// value and must not turn into an absent count. The replied-to id and the conversation id are both
// 1800, so this is a direct answer to the post that opened the thread.
inline TweetData fullPost() {
    return TweetData{.postId = "1900",
                     .url = "https://x.com/acme/status/1900",
                     .accountId = "42",
                     .handle = "acme",
                     .displayName = "Acme Co",
                     .authorFollowers = 1200,
                     .verified = true,
                     .text = "Anyone know a good CRM?\nAsking for a friend, \"urgently\".",
                     .postedAt = at(-3600),
                     .replies = 3,
                     .reposts = 0,
                     .likes = 12,
                     .views = 4500,
                     .bookmarks = 1,
                     .media = {TweetMedia{"m1", TweetMediaKind::image, "https://pbs/1.jpg",
                                          "https://pbs/1_thumb.jpg", "a chart"}},
                     .inReplyToStatusId = "1800",
                     .conversationId = "1800",
                     .replyToHandle = "bob"};
}

// The id repeats the postId of the nested post, and both catch times are t0, as for a post caught
// just once.
inline CaughtPost minimalCaughtPost() {
    return CaughtPost{.id = "1900",
                      .post = minimalPost(),
                      .relevance = MatchStrength::weak,
                      .firstCaughtAt = t0,
                      .lastCaughtAt = t0,
                      .seen = false,
                      .starred = false,
                      .hidden = false};
}

// Times run in a believable order: posted at 08:30, first caught at 09:20, last caught at 09:30.
// The sourceQuote "good CRM" is a literal piece of the post text, so edit the two together.
inline CaughtPost fullCaughtPost() {
    return CaughtPost{.id = "1900",
                      .post = fullPost(),
                      .monitorIds = {"m1", "m2"},
                      .matchedTerms = {"crm"},
                      .relevance = MatchStrength::strong,
                      .matchReason = "asks for a CRM",
                      .sourceQuote = "good CRM",
                      .firstCaughtAt = at(-600),
                      .lastCaughtAt = t0,
                      .seen = true,
                      .starred = true,
                      .hidden = false};
}

// The id, postId and nested post id are all 1900. The accountId matches the post's handle, not its
// own accountId field, which stays unset here.
inline HarvestedLead minimalLead() {
    return HarvestedLead{.id = "1900",
                         .postId = "1900",
                         .accountId = "acme",
                         .sourcePost = minimalPost(),
                         .starredAt = t0,
                         .createdAt = t0,
                         .updatedAt = t0};
}

// The lead's accountId is "acme" while the nested post's accountId is "42"; the two fields share a
// name but hold different kinds of id. Starring and creation fall at the same second, and the
// update comes a minute later.
inline HarvestedLead fullLead() {
    return HarvestedLead{.id = "1900",
                         .postId = "1900",
                         .accountId = "acme",
                         .monitorIds = {"m1", "m2"},
                         .sourcePost = fullPost(),
                         .starredAt = at(60),
                         .tags = {"hot-lead", "b2b"},
                         .createdAt = at(60),
                         .updatedAt = at(120)};
}

// Starts from a full lead and adds just the two archive fields, so any difference from fullLead()
// is due to archiving. The archive time, at(300), is later than updatedAt, which stays at at(120).
inline HarvestedLead archivedLead() {
    HarvestedLead lead = fullLead();
    lead.archivedAt = at(300);
    lead.archiveNote = "Not now";
    return lead;
}

inline LeadAccount minimalAccount() {
    return LeadAccount{.id = "acme", .handle = "acme"};
}

// The handle keeps its capital letter while the id is lower case, so a comparison that mixes them
// up fails here. Starred post 1900 is also among the caught posts, but archived lead 1850 is not.
inline LeadAccount fullAccount() {
    return LeadAccount{.id = "acme",
                       .handle = "Acme",
                       .priorHandles = {"acme_old", "acmehq"},
                       .displayName = "Acme Co",
                       .firstSurfacedAt = at(-600),
                       .lastSurfacedAt = t0,
                       .caughtPostIds = {"1900", "1901"},
                       .starredPostIds = {"1900"},
                       .archivedLeadIds = {"1850"},
                       .matchedMonitorIds = {"m1", "m2"},
                       .tags = {"vip"},
                       .notes = "Met at a conference."};
}

// Filled by position: false goes to requiresManual and true to retryable. Both are bool, so
// swapping them would still compile.
inline ErrorEnvelope fullError() {
    return ErrorEnvelope{"STORAGE_WRITE_FAILED",
                         "Could not save monitor store to disk.",
                         "Retry once.",
                         "quarryctl doctor --json",
                         false,
                         true,
                         "topic://schemas_errors",
                         "trace-1"};
}

inline Contact minimalContact() {
    return Contact{.id = "c1",
                   .accountId = "acme",
                   .source = ContactSource::manual,
                   .at = t0,
                   .confirmed = false};
}

// In ".at = at(200)" the left side names the field and the right side calls the helper above; they
// do not clash because the call is looked up from function scope.
inline Contact fullContact() {
    return Contact{.id = "contact-acme-1900-0b5e",
                   .accountId = "acme",
                   .postId = "1900",
                   .source = ContactSource::copyReply,
                   .move = OutreachMove::quote,
                   .draftText = "Try the export first.",
                   .note = "sent from phone",
                   .at = at(200),
                   .confirmed = true};
}

// The contacts are in time order, t0 and then at(200), and the separate time repeats that of the
// later one. Change fullContact() and this value together.
inline ContactHistoryResult fullHistory() {
    return ContactHistoryResult{"acme", {minimalContact(), fullContact()}, at(200), 1};
}

inline ReplyGuardrail guardrail() {
    return ReplyGuardrail{"acme", at(200), 5400, "You replied to this account 1h ago."};
}

// Covers an account never contacted: the counts are zero, and the times and guardrail are left
// unset.
inline LeadReplySummary emptySummary() {
    return LeadReplySummary{.postReplied = false, .postReplyCount = 0, .accountContactCount = 0};
}

// The counts agree with fullHistory(): postReplyCount is 1 because one contact names post 1900,
// and accountContactCount is 2 because both belong to acme.
inline LeadReplySummary fullSummary() {
    return LeadReplySummary{true, at(200), 1, at(200), 2, guardrail()};
}

// The lead, the caught post and the summary all describe post 1900, so the parts can be joined by
// id.
inline LeadAccountStarredPost fullStarredPost() {
    return LeadAccountStarredPost{fullLead(), fullCaughtPost(), fullSummary(), {"Pain", "Hiring"}};
}

// Lead and account still share the id acme, so even the smallest row is consistent; the label list
// is present but empty.
inline LeadInboxRow minimalRow() {
    return LeadInboxRow{minimalLead(), minimalAccount(), emptySummary(), {}, false, 0, 0};
}

inline LeadInboxRow fullRow() {
    return LeadInboxRow{fullLead(), fullAccount(), fullSummary(), {"Pain"}, true, 1, 1};
}

inline LeadInboxFilter minimalInboxFilter() {
    return LeadInboxFilter{.state = LeadInboxState::active,
                           .reply = LeadReplyFilter::all,
                           .age = LeadAgeWindow::any,
                           .sort = LeadInboxSort::newestPost,
                           .limit = 50};
}

// Positions follow declaration order, so a field inserted in the middle shifts those after it.
// "Hot Lead!!" is raw text, unlike the stored tag "hot-lead", and has to be carried as written.
// The two times span exactly one day ending at t0. The last value is the string "20", not a number
// like the limit of 10 before it.
inline LeadInboxFilter fullInboxFilter() {
    return LeadInboxFilter{"acme",
                           LeadInboxState::archived,
                           LeadReplyFilter::unreplied,
                           "m1",
                           "Hot Lead!!",
                           "vip",
                           LeadAgeWindow::last7d,
                           at(-86400),
                           t0,
                           LeadInboxSort::views,
                           10,
                           "20"};
}

inline LeadAccountListFilter minimalAccountFilter() {
    return LeadAccountListFilter{
        .reply = LeadReplyFilter::all, .sort = LeadAccountSort::lastSeen, .limit = 50};
}

inline VoiceProfile fullProfile() {
    return VoiceProfile{"Plain, warm, brief.",
                        "A CRM for small agencies.",
                        {"We moved off spreadsheets last year.", "Happy to share our setup."},
                        "founder",
                        at(-86400),
                        3,
                        VoiceSource::edited};
}

inline ReplyDraftRequest minimalDraftRequest() {
    return ReplyDraftRequest{.postId = "1900", .model = "grok-build", .fresh = false};
}

// The first two values have the same type, so a swap would compile unnoticed. They differ on
// purpose of the check: quote comes first, and the sentence after them argues for the second,
// reply.
inline ReplyDraftGeneration fullGeneration() {
    return ReplyDraftGeneration{OutreachMove::quote, OutreachMove::reply,
                                "A reply keeps it personal.", ReplyAngle::question,
                                "What made you look for a new one?"};
}

} // namespace quarry::leadsamples
