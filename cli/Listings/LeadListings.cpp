/*
 * Turns lead, account and contact results into tables and labelled fields on a ListingText. Each
 * table is built as rows whose cells stand in the same order as the columns handed to `table`, so
 * a cell and its column have to be added or moved together. The inbox and the single-lead view
 * share the reply wording, and the single-lead view and the contact history share one contact
 * table. Ages are measured against the `now` passed in, so one listing uses one clock reading.
 */
#include "cli/Listings/LeadListings.h"

#include "QuarryCore/JSON/Enum.h"
#include "cli/Listings/ListingWords.h"

namespace quarry {

namespace {

using Row = ListingText::Row;
using Column = ListingText::Column;
using Role = ListingText::Role;

// A reply to the post itself outranks contact with the account: with three contacts a lead reads
// "replied" if its post was answered, else "contacted".
std::string replyState(const LeadReplySummary& reply) {
    if (reply.postReplied) return "replied";
    if (reply.accountContactCount > 0) return "contacted";
    return "unreplied";
}

// "contacted" stays yellow like "unreplied", because this post still has no reply.
TextStyle replyStyle(const LeadReplySummary& reply) {
    return reply.postReplied ? TextStyle::green : TextStyle::yellow;
}

// The note wins over the draft text. Only its presence is tested, so an empty note still hides a
// draft.
std::string contactText(const Contact& contact) {
    if (contact.note) return *contact.note;
    if (contact.draftText) return *contact.draftText;
    return "";
}

// Takes the indent from the caller: 4 under an account in the lead view, 0 when the contacts are
// the whole listing.
void contactRows(ListingText& out, const std::vector<Contact>& contacts, Timestamp now,
                 std::size_t indent) {
    std::vector<Row> rows;
    for (const auto& contact : contacts)
        rows.push_back({{ListingWords::age(contact.at, now), TextStyle::dim},
                        {std::string(rawValue(contact.source))},
                        {contact.move ? std::string(rawValue(*contact.move)) : "-"},
                        {contact.postId.value_or("-")},
                        {contact.confirmed ? "confirmed" : "unconfirmed"},
                        {contactText(contact)}});
    out.table({{"AGE"},
               {"SOURCE"},
               {"MOVE"},
               {"POST ID", Role::key},
               {"CONFIRMED", Role::plain, true},
               {"NOTE", Role::text}},
              rows, 32, indent);
}

} // namespace

void LeadListings::inbox(ListingText& out, const LeadInboxListResult& result, Timestamp now,
                         bool withState) {
    std::vector<Row> rows;
    for (const auto& row : result.leads) {
        // Names the first source monitor only, so a lead with two shows one. The emptiness test
        // has to come first, as `front` on an empty vector is undefined.
        const std::string monitor =
            row.sourceMonitorNames.empty() ? "-" : row.sourceMonitorNames.front();
        // The age counts from the post's own time and falls back to when the lead was starred.
        Row cells{
            {row.lead.id, TextStyle::dim},
            {"@" + row.account.handle, TextStyle::cyan},
            {ListingWords::age(row.lead.sourcePost.postedAt.value_or(row.lead.starredAt), now)},
            {replyState(row.reply), replyStyle(row.reply)},
            {monitor},
            {row.lead.sourcePost.text}};
        // Index 1 puts the state right after the lead's id. The column list below inserts STATE at
        // the same index under the same condition; if the two differ, the later cells stand under
        // the wrong headings.
        if (withState)
            cells.insert(cells.begin() + 1,
                         {row.lead.active() ? "active" : "archived",
                          row.lead.active() ? TextStyle::plain : TextStyle::dim});
        rows.push_back(std::move(cells));
    }
    std::vector<Column> columns{{"LEAD", Role::key},
                                {"AUTHOR"},
                                {"AGE", Role::plain, true},
                                {"REPLY", Role::plain, true},
                                {"MONITOR", Role::plain, true},
                                {"POST", Role::text}};
    if (withState) columns.insert(columns.begin() + 1, {"STATE"});
    out.table(columns, rows, 24);
}

// Writes the lead first, then its account, contacts and posts. The label "tags" comes twice: above
// the post's text it holds the lead's own tags, below the account line the account's.
void LeadListings::show(ListingText& out, const LeadGetResult& result, Timestamp now) {
    const auto& lead = result.lead;
    const auto& account = result.account;
    out.field("lead", lead.id);
    out.field("post", lead.sourcePost.url);
    out.field("posted", ListingWords::ago(lead.sourcePost.postedAt, now));
    // A missing time reads "not starred" here, while the post's time above falls back to the
    // default "unknown".
    out.field("starred", ListingWords::ago(lead.starredAt, now, "not starred"));
    out.field("state", lead.archivedAt ? "archived" : "active");
    if (lead.archiveNote) out.field("archive note", *lead.archiveNote);
    out.field("reply", replyState(result.reply));
    out.field("tags", ListingWords::joined(lead.tags));
    std::vector<std::string> monitors;
    // Keeps the order of the lead's monitor ids. An id without a name in the result is shown as
    // the id itself, so no monitor drops out of the line.
    for (const auto& id : lead.monitorIds) {
        const auto name = result.monitorNames.find(id);
        monitors.push_back(name == result.monitorNames.end() ? id : name->second);
    }
    out.field("monitors", ListingWords::joined(monitors));
    out.paragraph(lead.sourcePost.text, 4);
    out.blank();
    out.line({{"account ", TextStyle::bold},
              {"@" + account.handle, TextStyle::cyan},
              {account.displayName ? " (" + *account.displayName + ")" : ""}});
    out.field("tags", ListingWords::joined(account.tags));
    if (account.notes) out.field("note", *account.notes);
    if (!account.priorHandles.empty())
        out.field("formerly", ListingWords::joined(account.priorHandles));
    // The count is written even when it is 0, unlike the note and former handles, which are left
    // out when absent.
    out.field("contacts", std::to_string(result.contacts.size()));
    contactRows(out, result.contacts, now, 4);
    // Both kinds of post share one table, starred ones first. MATCH reads "lead" for those and the
    // stored relevance for the others. The heading is left out when both lists are empty.
    if (!result.starredPosts.empty() || !result.otherCaughtPosts.empty()) {
        out.blank();
        out.line("posts", TextStyle::bold);
        std::vector<Row> rows;
        for (const auto& starred : result.starredPosts)
            rows.push_back({{starred.lead.postId, TextStyle::dim},
                            {ListingWords::age(starred.lead.sourcePost.postedAt, now)},
                            {"lead", TextStyle::green},
                            {starred.lead.sourcePost.text}});
        for (const auto& caught : result.otherCaughtPosts)
            rows.push_back({{caught.caughtPost.id, TextStyle::dim},
                            {ListingWords::age(caught.caughtPost.post.postedAt, now)},
                            {std::string(rawValue(caught.caughtPost.relevance))},
                            {caught.caughtPost.post.text}});
        out.table({{"POST ID", Role::key}, {"AGE"}, {"MATCH"}, {"POST", Role::text}}, rows, 32, 2);
    }
}

// Tags and note share the last cell: tags a and b with the note "met" give "a, b · met", and
// without tags "- · met". An account with no last contact shows "-" for its age.
void LeadListings::accounts(ListingText& out, const LeadAccountListResult& result, Timestamp now) {
    std::vector<Row> rows;
    for (const auto& row : result.accounts)
        rows.push_back({{"@" + row.account.handle, TextStyle::cyan},
                        {std::to_string(row.activeLeadCount) + " active"},
                        {std::to_string(row.archivedLeadCount) + " archived"},
                        {std::to_string(row.reply.accountContactCount) + " contacts"},
                        {ListingWords::age(row.reply.accountLastContactedAt, now)},
                        {ListingWords::joined(row.account.tags) +
                         (row.account.notes ? " \u00B7 " + *row.account.notes : "")}});
    out.table({{"ACCOUNT"},
               {"LEADS"},
               {"ARCHIVED", Role::plain, true},
               {"CONTACTS"},
               {"LAST", Role::plain, true},
               {"TAGS \u00B7 NOTE", Role::text}},
              rows);
}

void LeadListings::contacts(ListingText& out, const ContactHistoryResult& result, Timestamp now) {
    contactRows(out, result.contacts, now, 0);
}

} // namespace quarry
