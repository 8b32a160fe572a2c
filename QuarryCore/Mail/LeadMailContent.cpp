/*
 * Builds the subject, plain text and HTML of lead e-mails. instant() and digest() walk their leads
 * once and hand each to appendText and appendHTML, which write the same lead in two forms, then
 * htmlPage wraps the collected HTML. The finished subject is reused as the first line of the text
 * and as the page heading, so it must be complete before either body is begun. No state is kept
 * between calls; the current time is passed in, so that every age in one mail is measured from the
 * same moment.
 */
#include "QuarryCore/Mail/LeadMailContent.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

constexpr std::string_view separator = " \xC2\xB7 "; // " · "

// What passes can stand in a link path without escaping, which postAddress relies on.
bool isHandle(std::string_view handle) {
    if (handle.empty() || handle.size() > 15) return false;
    for (unsigned char c : handle)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

bool isDigits(std::string_view text) {
    if (text.empty() || text.size() > 30) return false;
    for (unsigned char c : text)
        if (!std::isdigit(c)) return false;
    return true;
}

// An address on X's own hosts, made only of characters that need no escaping in a link.
bool isXAddress(std::string_view url) {
    bool onX = false;
    // The slash that closes each prefix is part of the check: without it, a longer host name that
    // merely begins with x.com would pass.
    for (std::string_view prefix :
         {"https://x.com/", "https://www.x.com/", "https://mobile.x.com/"})
        onX = onX || url.starts_with(prefix);
    if (!onX || url.size() > 500) return false;
    for (unsigned char c : url)
        if (!std::isalnum(c) &&
            std::string_view("/:._-~?=&%").find(static_cast<char>(c)) == std::string_view::npos)
            return false;
    return true;
}

// Borrows the lead and the monitor name, so it must not outlive them; the callers below pass it as
// a temporary for one call.
struct MailLine {
    const LeadDigestLead* lead;
    std::string_view monitorName;
};

// Gives "Ann (@ann_b)", or just "@ann_b" when the display name is absent or blank. The result is
// not escaped, so it suits the plain text form; appendHTML builds its own.
std::string author(const LeadDigestLead& lead) {
    const std::string handle = "@" + Text::sanitizedUTF8(lead.handle);
    if (lead.displayName && !Text::isBlank(*lead.displayName))
        return Text::trimWhitespace(Text::sanitizedUTF8(*lead.displayName)) + " (" + handle + ")";
    return handle;
}

// Starts with the separator, so it can follow the author directly. The age counts from the posting
// time, or from the catch when that is unknown. The result is unescaped, and appendHTML must
// escape it.
std::string byline(const MailLine& line, Timestamp now) {
    return std::string(separator) + Text::singleLine(line.monitorName) + std::string(separator) +
           LeadMailContent::age(line.lead->postedAt.value_or(line.lead->caughtAt), now);
}

void appendText(std::string& out, const MailLine& line, Timestamp now) {
    out += author(*line.lead) + byline(line, now) + "\n";
    out += Text::sanitizedUTF8(line.lead->text) + "\n";
    // A lead without a usable address simply gets no link line; the blank line after it still
    // parts it from the next lead.
    if (auto address = LeadMailContent::postAddress(*line.lead)) out += *address + "\n";
    out += "\n";
}

// Line breaks of outside text as <br>, everything else escaped.
std::string htmlParagraph(std::string_view text) {
    // Escaping has to come before the breaks are added; the other way round, the <br> tags would
    // be escaped as well and show up as text.
    std::string escaped = LeadMailContent::escapedHTML(Text::sanitizedUTF8(text));
    std::string out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        // Dropping "\r" makes a CRLF pair yield one break instead of two.
        if (escaped[i] == '\r') continue;
        if (escaped[i] == '\n')
            out += "<br>\n";
        else
            out += escaped[i];
    }
    return out;
}

// Every outside value is escaped at the point where it is added, since htmlPage inserts the
// collected markup as it stands.
void appendHTML(std::string& out, const MailLine& line, Timestamp now) {
    const auto& lead = *line.lead;
    out += "<div style=\"margin:0 0 20px 0;padding:12px 14px;border:1px solid #dddddd;"
           "border-radius:8px\">\n<p style=\"margin:0 0 6px 0;color:#555555\">";
    if (lead.displayName && !Text::isBlank(*lead.displayName))
        out += "<strong style=\"color:#111111\">" +
               LeadMailContent::escapedHTML(
                   Text::trimWhitespace(Text::sanitizedUTF8(*lead.displayName))) +
               "</strong> ";
    out += "@" + LeadMailContent::escapedHTML(Text::sanitizedUTF8(lead.handle)) +
           LeadMailContent::escapedHTML(byline(line, now)) + "</p>\n";
    out += "<p style=\"margin:0 0 8px 0;color:#111111\">" + htmlParagraph(lead.text) + "</p>\n";
    if (auto address = LeadMailContent::postAddress(lead))
        out += "<p style=\"margin:0\"><a href=\"" + LeadMailContent::escapedHTML(*address) +
               "\" style=\"color:#1d9bf0\">Open the post on X</a></p>\n";
    out += "</div>\n";
}

// Escapes the heading and the footer but not `inner`, which must already be finished HTML with its
// outside text escaped.
std::string htmlPage(std::string_view heading, const std::string& inner, std::string_view footer) {
    return "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"></head>\n"
           "<body style=\"margin:0;padding:24px;font-family:sans-serif;font-size:15px;"
           "line-height:1.45;background:#ffffff\">\n<h1 style=\"font-size:20px;margin:0 0 18px "
           "0\">" +
           LeadMailContent::escapedHTML(heading) + "</h1>\n" + inner +
           "<p style=\"margin:24px 0 0 0;color:#777777;font-size:13px\">" +
           LeadMailContent::escapedHTML(footer) + "</p>\n</body>\n</html>\n";
}

constexpr std::string_view instantFooter =
    "Sent by Quarry after a scheduled run. Choose how a monitor mails you in its settings.";
constexpr std::string_view digestFooter =
    "Your daily Quarry digest. Choose how each monitor mails you in its settings.";

} // namespace

std::string LeadMailContent::leadCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " new lead" : " new leads");
}

std::string LeadMailContent::age(Timestamp at, Timestamp now) {
    const double seconds = now.secondsSince(at);
    // The negated test also catches a time later than now, whose difference is negative, so a
    // clock that is slightly off never yields a negative age.
    if (!(seconds >= 60)) return "just now";
    // Rounding down keeps each unit within its range: 3599 seconds are 59 min, not 60, and 172799
    // seconds are still 1 day.
    const auto whole = [](double value) { return static_cast<long long>(std::floor(value)); };
    if (seconds < 3600) return std::to_string(whole(seconds / 60)) + " min ago";
    if (seconds < 86400) return std::to_string(whole(seconds / 3600)) + " h ago";
    const auto days = whole(seconds / 86400);
    return std::to_string(days) + (days == 1 ? " day ago" : " days ago");
}

std::optional<std::string> LeadMailContent::postAddress(const LeadDigestLead& lead) {
    // The lead's own address is returned unchanged, so it must pass the character check first; the
    // fallbacks below use only checked parts.
    if (isXAddress(lead.url)) return lead.url;
    if (!isDigits(lead.postId)) return std::nullopt;
    if (isHandle(lead.handle)) return "https://x.com/" + lead.handle + "/status/" + lead.postId;
    // The post id is enough for this path, so a handle that fails the check does not cost the mail
    // its link.
    return "https://x.com/i/web/status/" + lead.postId;
}

std::string LeadMailContent::escapedHTML(std::string_view text) {
    return Text::markupEscaped(text);
}

LeadMailContent LeadMailContent::instant(std::string_view monitorName,
                                         const std::vector<LeadDigestLead>& leads, Timestamp now) {
    LeadMailContent content;
    // A name an older build saved with a line break would make the Subject refused.
    const std::string name = Text::singleLine(monitorName);
    content.subject = leadCount(leads.size()) + std::string(separator) + name;
    content.text = content.subject + "\n\n";
    std::string inner;
    for (const auto& lead : leads) {
        // The monitor name goes in raw here because byline() puts it on a single line itself.
        appendText(content.text, {&lead, monitorName}, now);
        appendHTML(inner, {&lead, monitorName}, now);
    }
    content.text += "--\n" + std::string(instantFooter) + "\n";
    content.html = htmlPage(content.subject, inner, instantFooter);
    return content;
}

LeadMailContent LeadMailContent::digest(const LeadDigestResult& digest, Timestamp now) {
    LeadMailContent content;
    std::string names;
    for (const auto& section : digest.sections) {
        // Sections without leads are skipped here and again in the loop below; both tests must
        // agree, or the subject would name a monitor that the body leaves out.
        if (section.leads.empty()) continue;
        if (!names.empty()) names += ", ";
        // One name with a line break must not get the whole digest refused.
        names += Text::singleLine(section.monitorName);
    }
    // The total comes from the record, while each section heading counts the leads it lists. A
    // negative total is raised to 0 before the conversion, which would otherwise turn it into a
    // huge unsigned number. Two monitors give "Daily digest · 3 new leads · Designers, Writers";
    // with no names the last separator is dropped too.
    content.subject =
        "Daily digest" + std::string(separator) +
        leadCount(static_cast<std::size_t>(std::max<std::int64_t>(digest.totalLeads, 0))) +
        (names.empty() ? "" : std::string(separator) + names);
    content.text = content.subject + "\n\n";
    std::string inner;
    for (const auto& section : digest.sections) {
        if (section.leads.empty()) continue;
        const std::string heading = Text::singleLine(section.monitorName) + std::string(separator) +
                                    leadCount(section.leads.size());
        // The underline is measured in characters, not bytes: the "·" in the heading takes two
        // bytes in UTF-8 and would make it too long.
        content.text += heading + "\n" + std::string(Text::characterCount(heading), '=') + "\n\n";
        inner +=
            "<h2 style=\"font-size:17px;margin:22px 0 10px 0\">" + escapedHTML(heading) + "</h2>\n";
        for (const auto& lead : section.leads) {
            appendText(content.text, {&lead, section.monitorName}, now);
            appendHTML(inner, {&lead, section.monitorName}, now);
        }
    }
    content.text += "--\n" + std::string(digestFooter) + "\n";
    content.html = htmlPage(content.subject, inner, digestFooter);
    return content;
}

// Uses fixed words only and goes through the same htmlPage as the real mails, so it shows the same
// layout.
LeadMailContent LeadMailContent::test() {
    LeadMailContent content;
    content.subject = "Quarry test e-mail";
    const std::string body = "Your mail settings work: this is how Quarry will mail you new "
                             "leads and the daily digest.";
    content.text = content.subject + "\n\n" + body + "\n";
    content.html = htmlPage(content.subject, "<p>" + escapedHTML(body) + "</p>\n",
                            "Sent by Quarry to check the mail settings.");
    return content;
}

} // namespace quarry
