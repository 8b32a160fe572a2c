#include "QuarryCore/Lead/LeadExportCSV.h"

namespace quarry::LeadExportCSV {
namespace {

std::string joined(const std::vector<std::string>& parts, char separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.push_back(separator);
        out += parts[i];
    }
    return out;
}

void appendLine(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out.push_back(',');
        out += field(fields[i]);
    }
    out.push_back('\n');
}

} // namespace

std::string field(std::string_view text) {
    std::string value;
    if (!text.empty() &&
        (text.front() == '=' || text.front() == '+' || text.front() == '-' || text.front() == '@'))
        value.push_back('\'');
    bool quote = false;
    for (char c : text) {
        if (c == '"') value.push_back('"');
        if (c == '"' || c == ',' || c == '\n' || c == '\r') quote = true;
        value.push_back(c);
    }
    if (!quote) return value;
    return "\"" + value + "\"";
}

std::string timestamp(Timestamp t) {
    const std::int64_t micros = t.microsecondsSince1970();
    const std::int64_t wholeSeconds = t.floorSeconds();
    const std::int64_t millis = (micros - wholeSeconds * 1000000) / 1000;
    std::string text = Timestamp::fromSeconds(wholeSeconds).rfc3339().value_or("");
    if (text.empty()) return text;
    const std::string digits = std::to_string(1000 + millis); // "1ddd": three digits, zero-padded
    text.insert(text.size() - 1, "." + digits.substr(1));
    return text;
}

void appendHeader(std::string& out) {
    appendLine(out, {"lead_id", "state", "handle", "display_name", "account_id", "active_starred",
                     "archived_starred", "post_replied", "source_text", "source_url", "posted_at",
                     "starred_at", "monitor_ids", "tags", "account_tags"});
}

void appendRow(std::string& out, const LeadInboxRow& row) {
    const HarvestedLead& lead = row.lead;
    const TweetData& post = lead.sourcePost;
    appendLine(
        out, {lead.id, lead.active() ? "active" : "archived", post.handle,
              post.displayName.value_or(row.account.displayName.value_or("")), lead.accountId,
              std::to_string(row.activeStarredCount), std::to_string(row.archivedStarredCount),
              row.reply.postReplied ? "true" : "false", post.text, post.url,
              post.postedAt ? timestamp(*post.postedAt) : std::string(), timestamp(lead.starredAt),
              joined(lead.monitorIds, ';'), joined(lead.tags, ';'), joined(row.account.tags, ';')});
}

std::string render(const std::vector<LeadInboxRow>& rows) {
    std::string out;
    appendHeader(out);
    for (const auto& row : rows) appendRow(out, row);
    return out;
}

} // namespace quarry::LeadExportCSV
