/*
 * Turns lead rows into comma-separated text. A full render writes the header and then one line per
 * row, and both go through appendLine, which escapes every value in one place. Header names and
 * row values are matched by position alone, so a column added to one list needs the same place in
 * the other. Times, flags and lists become plain strings before they are escaped.
 */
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
    // Control bytes carry nothing a reader sees, and a NUL cuts the cell short in some readers;
    // tab and line ends stay, quoted.
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) continue;
        kept.push_back(c);
    }
    // The first character is tested after the removal above, so a control byte ahead of an "="
    // does not hide it. For example, =1,2 gains an apostrophe and, for its comma, quotes: "'=1,2".
    std::string value;
    // A spreadsheet reads a cell led by any of these as a formula (a tab or CR is dropped
    // before the rest is read).
    if (!kept.empty() && std::string_view("=+-@\t\r").find(kept.front()) != std::string_view::npos)
        value.push_back('\'');
    bool quote = false;
    for (char c : kept) {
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
    // Relies on the seconds being rounded down: -1 microsecond is then second -1 plus 999999
    // microseconds, which gives 999 and not a negative remainder.
    const std::int64_t millis = (micros - wholeSeconds * 1000000) / 1000;
    std::string text = Timestamp::fromSeconds(wholeSeconds).rfc3339().value_or("");
    // A time that cannot be rendered becomes an empty cell.
    if (text.empty()) return text;
    const std::string digits = std::to_string(1000 + millis); // "1ddd": three digits, zero-padded
    // The fraction goes in before the final "Z": 7 milliseconds make "1007", so ".007" is
    // inserted.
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
