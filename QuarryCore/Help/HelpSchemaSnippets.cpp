/*
 * Renders the accepted values of the monitor fields as Markdown lines for help texts, with one
 * helper quoting each list.
 */
#include "QuarryCore/Help/HelpSchemaSnippets.h"

namespace quarry::HelpSchemaSnippets {

// Wraps each value in backticks and puts a comma and a blank between them; an empty list gives an
// empty text.
std::string values(const std::vector<std::string_view>& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        out += '`';
        out += list[i];
        out += '`';
    }
    return out;
}

// Built on the first call and kept for the life of the program, so the returned reference can be
// held.
const std::string& canonicalMonitorValues() {
    // The schedule kinds are those the monitor tools offer: the hourly kind is not one of them.
    static const std::string text =
        "Canonical monitor schema values:\n"
        "- `schedule.kind`: " +
        values({"every_3_hours", "every_6_hours", "twice_daily", "daily", "manual"}) +
        "\n- `filters.tweetType`: " + values({"original", "with_replies", "all"}) +
        "\n- `emailDelivery`: " + values({"digest", "instant", "off"}) +
        "\n- `monitor_draft.breadth`: " + values({"tight", "balanced", "broad"}) +
        "\n- `monitor_feed.match`: " + values({"strong", "all"}) +
        "\n- `monitor_feed.sort`: " + values({"newest", "views", "reposts", "likes", "replies"});
    return text;
}

} // namespace quarry::HelpSchemaSnippets
