#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Digest/LeadDigestLead.h"
#include "QuarryCore/Digest/LeadDigestResult.h"
#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

// The words of a lead e-mail, the same in both forms: a subject, plain text and HTML. Made from
// the records the e-mail service would receive, so that both roads mail the same leads. Outside
// text (names, handles, posts, monitor names) is escaped in the HTML and never becomes markup.
struct LeadMailContent {
    std::string subject;
    std::string text;
    std::string html;

    // New leads of one monitor: "3 new leads · Designers".
    static LeadMailContent instant(std::string_view monitorName,
                                   const std::vector<LeadDigestLead>& leads, Timestamp now);
    // The daily digest, one section per monitor.
    static LeadMailContent digest(const LeadDigestResult& digest, Timestamp now);
    // The short message that shows the mail settings work.
    static LeadMailContent test();

    // "1 new lead" or "3 new leads".
    static std::string leadCount(std::size_t count);
    // How long ago: "just now", "5 min ago", "3 h ago", "2 days ago".
    static std::string age(Timestamp at, Timestamp now);
    // The post's https address on X: its own when it is one, else made from a plain handle and
    // a numeric post id; none when neither can be trusted.
    static std::optional<std::string> postAddress(const LeadDigestLead& lead);
    // "&", "<", ">", '"' and "'" as character references.
    static std::string escapedHTML(std::string_view text);
};

} // namespace quarry
