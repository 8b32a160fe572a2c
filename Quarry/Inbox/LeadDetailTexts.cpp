/*
 * Turns one lead into the plain strings, lists and flags that its detail pane binds to. pane() is
 * where it comes together: it takes account, reply and monitor names from the fetched detail when
 * there is one, else from the listed row and the snapshot, and calls the smaller methods for the
 * lines that need wording. Nothing is kept between calls, and every age is counted from the `now`
 * passed in, so the ages in one pane agree with each other.
 */
#include "Quarry/Inbox/LeadDetailTexts.h"

#include <algorithm>

#include <QtCore/QStringList>

#include "Quarry/Inbox/LeadInboxDefaults.h"
#include "Quarry/Inbox/LeadInboxRowsModel.h"
#include "Quarry/Inbox/LeadInboxTimeLabels.h"
#include "Quarry/Models/RecordVariant.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Post/TweetData.h"

namespace quarry {

namespace {

QString detailText(const std::string& s) {
    return QString::fromStdString(s);
}

QStringList detailTexts(const std::vector<std::string>& list) {
    QStringList out;
    for (const auto& s : list) out << detailText(s);
    return out;
}

bool listHas(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// The line beside the source post's author: the handle, unless the author shown is the handle
// already (no display name), and the post's age where X gave its time.
QString sourceByline(const TweetData& post, Timestamp now) {
    // With a display name and a time this gives "@ann · " and the age; with only one of them, that
    // part without the dot; with neither, an empty string.
    QStringList parts;
    if (post.displayName) parts << "@" + detailText(post.handle);
    if (post.postedAt) parts << shortRelativeTime(*post.postedAt, now);
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace

CaughtPost LeadDetailTexts::sourceFeedItem(const LeadInboxRow& row,
                                           const std::optional<LeadGetResult>& detail,
                                           Timestamp now) {
    if (detail && detail->sourceCaughtPost) {
        // A copy, so that setting the two flags leaves the fetched detail as it was.
        auto item = *detail->sourceCaughtPost;
        item.seen = true;
        item.starred = true;
        return item;
    }
    // The values go in by position, so their order must follow CaughtPost's own. Both times are
    // `now`, as the lead has no catch times to give, and the monitors are those the lead names.
    return CaughtPost{row.lead.postId,
                      row.lead.sourcePost,
                      row.lead.monitorIds,
                      {},
                      MatchStrength::strong,
                      std::nullopt,
                      std::nullopt,
                      now,
                      now,
                      true,
                      true,
                      false};
}

std::string LeadDetailTexts::replyStateLine(const LeadReplySummary& reply,
                                            const std::string& handle, Timestamp now) {
    // Needs the flag and the time both: a reply flagged without a time reads as "Not replied to
    // this post".
    std::string line =
        reply.postReplied && reply.postLastRepliedAt
            ? "Replied to this post " + relativeTimeAgo(*reply.postLastRepliedAt, now).toStdString()
            : std::string("Not replied to this post");
    // Judged apart from the post, so an account contacted over another post gives "Not replied to
    // this post · last replied to @ann 3d ago". A contact time with a count of 0 adds nothing.
    if (reply.accountLastContactedAt && reply.accountContactCount >= 1)
        line += " \u00B7 last replied to @" + handle + " " +
                relativeTimeAgo(*reply.accountLastContactedAt, now).toStdString();
    return line;
}

std::vector<std::string> LeadDetailTexts::tagSuggestions(const LeadInboxRow& row,
                                                         const LeadInboxSnapshot& snapshot) {
    std::vector<std::string> out;
    // Walks pointers to the three lists, so none is copied. The order decides where a repeated tag
    // lands: {a, b}, {b, c} and {c, d} give a, b, c, d.
    for (const auto* list : {&row.lead.tags, &LeadInboxDefaults::seedLeadTags(),
                             &snapshot.list.availableFilters.leadTags})
        for (const auto& tag : *list)
            if (!listHas(out, tag)) out.push_back(tag);
    return out;
}

std::string LeadDetailTexts::guardrailTitle(const LeadReplySummary& reply) {
    // Without a guardrail the question stands alone, with no empty line above it.
    if (!reply.recentGuardrail) return "Reply again?";
    return reply.recentGuardrail->message + "\nReply again?";
}

std::string LeadDetailTexts::contactTimelineLabel(const Contact& contact, Timestamp now) {
    // Every source but manual reads as the drawer's, so a new ContactSource value would too until
    // it gets its own wording here.
    const std::string kind =
        contact.source == ContactSource::manual ? "Marked replied" : "Replied via drawer";
    return kind + " \u00B7 " + relativeTimeAgo(contact.at, now).toStdString();
}

QVariantMap LeadDetailTexts::pane(const LeadInboxRow& row,
                                  const std::optional<LeadGetResult>& detail,
                                  const LeadInboxSnapshot& snapshot, Timestamp now) {
    // The detail wins for the account and the reply, while the post, tags and archive state below
    // come from the row. A tag or archive change put on the row therefore shows even while an
    // older detail is still held.
    const auto& account = detail ? detail->account : row.account;
    const auto& reply = detail ? detail->reply : row.reply;
    const auto& post = row.lead.sourcePost;
    const auto handle = "@" + detailText(account.handle);
    // The account's display name first, then the one on the post, and the "@" handle when neither
    // is set.
    const auto name = account.displayName ? detailText(*account.displayName)
                      : post.displayName  ? detailText(*post.displayName)
                                          : handle;

    const auto source = sourceFeedItem(row, detail, now);
    const auto& names = detail ? detail->monitorNames : snapshot.monitorNames;
    QStringList sourceMonitors;
    // A monitor whose id has no name in the map is left out, rather than shown as a bare id.
    for (const auto& id : source.monitorIds) {
        const auto it = names.find(id);
        if (it != names.end()) sourceMonitors << detailText(it->second);
    }
    const auto& sourcePost = source.post;

    // One chip for each suggestion: the lead's own tags as TagLead, the seed and inbox tags it
    // lacks as TagInactive.
    QVariantList chips;
    for (const auto& tag : tagSuggestions(row, snapshot))
        chips << QVariantMap{
            {"text", detailText(tag)},
            {"kind", LeadInboxRowsModel::tagKindNumber(
                         listHas(row.lead.tags, tag) ? LeadInboxRowsModel::TagKind::TagLead
                                                     : LeadInboxRowsModel::TagKind::TagInactive)}};

    // This list and the two after it stay empty until the detail is fetched.
    QVariantList contacts;
    if (detail)
        for (const auto& contact : detail->contacts)
            contacts << QVariantMap{{"id", detailText(contact.id)},
                                    {"icon", contact.source == ContactSource::manual
                                                 ? "hand.point.up.left"
                                                 : "doc.on.doc"},
                                    {"label", detailText(contactTimelineLabel(contact, now))},
                                    {"note", detailText(contact.note.value_or(""))}};

    QVariantList starred;
    if (detail)
        for (const auto& entry : detail->starredPosts) {
            // The pane's own lead is skipped, since this list is titled as the other starred
            // posts.
            if (entry.lead.id == row.lead.id) continue;
            const auto& lead = entry.lead;
            // A missing note and an empty one are treated alike, so "Archive note: " never stands
            // without text after it.
            const auto note = lead.archiveNote.value_or("");
            starred << QVariantMap{
                {"id", detailText(lead.id)},
                {"age", lead.sourcePost.postedAt ? shortRelativeTime(*lead.sourcePost.postedAt, now)
                                                 : QString()},
                {"archived", lead.archivedAt.has_value()},
                {"replied", entry.reply.postReplied},
                {"text", detailText(lead.sourcePost.text)},
                {"archiveNote", note.empty() ? QString() : "Archive note: " + detailText(note)}};
        }

    QVariantList caught;
    if (detail)
        for (const auto& entry : detail->otherCaughtPosts)
            caught << QVariantMap{{"id", detailText(entry.caughtPost.id)},
                                  {"text", detailText(entry.caughtPost.post.text)},
                                  {"monitors", detailTexts(entry.sourceMonitorNames)}};

    // QML looks these values up by key, and a key it does not find reads as undefined, so a rename
    // here must be made in the view too. The count in "otherCaughtTitle" is that of the list built
    // above, hence 0 before the detail arrives.
    return {
        {"leadId", detailText(row.lead.id)},
        {"postId", detailText(row.lead.postId)},
        {"archived", row.lead.archivedAt.has_value()},
        {"post", recordVariant(post)},
        {"accountHandle", detailText(account.handle)},
        {"name", name},
        {"handle", handle},
        {"verified", post.verified},
        {"accountTags", detailTexts(account.tags)},
        {"replyStateLine", detailText(replyStateLine(reply, account.handle, now))},
        {"hasGuardrail", reply.recentGuardrail.has_value()},
        {"guardrailMessage",
         reply.recentGuardrail ? detailText(reply.recentGuardrail->message) : QString()},
        {"guardrailTitle", detailText(guardrailTitle(reply))},
        {"sourceAuthor", sourcePost.displayName ? detailText(*sourcePost.displayName)
                                                : "@" + detailText(sourcePost.handle)},
        {"sourceByline", sourceByline(sourcePost, now)},
        {"sourceText", detailText(sourcePost.text)},
        {"sourceMonitors", sourceMonitors},
        {"tagChips", chips},
        {"contacts", contacts},
        {"otherStarredTitle", "Other starred posts from " + handle},
        {"otherStarred", starred},
        {"otherCaughtTitle",
         QStringLiteral("Other caught posts (") + QString::number(caught.size()) + ")"},
        {"otherCaught", caught},
        {"note", detailText(account.notes.value_or(""))},
        {"notePlaceholder", "Add a note about " + handle + QStringLiteral("\u2026")},
    };
}

} // namespace quarry
