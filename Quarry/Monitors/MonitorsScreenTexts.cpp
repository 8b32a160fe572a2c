/*
 * Hands the screen its fixed English wording as one map from a short key to a ready string. The
 * views look a text up by its key, so a key is a contract: renaming one here without its readers
 * compiles, and the lookup then yields an empty value. One entry, showReportFile, takes its words
 * from LocalSupportReport, so that label is changed there and not here.
 */
#include "Quarry/Monitors/MonitorsScreenModel.h"

#include "Quarry/Settings/LocalSupportReport.h"

// The Monitors screen's fixed texts.
namespace quarry {

// Reads no state of the model and builds a new map at each call, so a caller that needs many texts
// does better to keep the map than to call again for each key.
QVariantMap MonitorsScreenModel::texts() {
    // Adjacent literals join with nothing between them, so the space that ends a piece is what
    // keeps two words apart: "No account, " and "unsubscribe anytime." need it. The map sorts by
    // key, so the order of the entries here is free. Of two entries with the same key the later
    // one would win without a warning.
    return {
        {"sidebarTitle", "MONITORS"},
        {"newMonitor", "New monitor"},
        {"editMonitor", "Edit monitor"},
        {"sparklineLabel", "Posts caught per day"},
        {"grokPrice", "$5 for 1,000 search results. Direct X pricing. 0% markup."},
        {"grokNote", "You pay X directly. We don't mark it up."},
        {"connectXApi", "Connect X API"},
        {"undoHide", "Undo"},
        {"dismissHidden", "Dismiss"},
        {"or", "or"},
        {"openGrokUsage", "Open Grok usage"},
        {"deliveryTitle", "Get these leads in your inbox"},
        {"deliveryDetail", "Reply from your phone the moment a hot one lands. No account, "
                           "unsubscribe anytime."},
        {"deliveryPlaceholder", "you@company.com"},
        {"notNow", "Not now"},
        {"fewMinutes", "This takes a few minutes."},
        {"queued", "Queued"},
        {"thinking", "Thinking\u2026"},
        {"explanation", "This takes a few minutes. Grok reads X like a person and weighs real "
                        "intent, not just keyword matches, so what lands here is actually worth a "
                        "reply."},
        {"thoughtsPlaceholder", "Connecting to Grok and composing your search\u2026"},
        {"notifyAsk", "You don't have to wait here. Want a ping when leads land?"},
        {"notifyButton", "Notify me when leads land"},
        {"notifyDenied", "Notifications are off. Turn them on in System Settings to get pinged. "
                         "Either way, your leads will be here when you come back."},
        {"notifyAllowed", "You don't have to wait here. We'll ping you the moment leads land."},
        {"retry", "Retry"},
        {"sendReport", "Send report to support"},
        {"showReportFile", LocalSupportReport::showTitle},
        {"loadingFeed", "Loading caught posts"},
        {"unavailableTitle", "Monitors unavailable"},
        {"noMonitorsTitle", "No monitors yet"},
        {"noMonitorsDetail",
         "Create a monitor to start hunting X for the people you want to reach."},
        {"neverRunTitle", "Not run yet"},
        {"neverRunAction", "Run now"},
        {"neverRunDetail", "Nothing has been hunted here yet. Run it now to see what Grok "
                           "catches."},
        {"noStrongTitle", "No strong matches"},
        {"noStrongDetail", "Grok didn't see clear intent in what was caught. Some posts matched "
                           "your keywords without being real leads."},
        {"showAllMatches", "Show all matches"},
        {"noCaughtTitle", "No caught posts"},
        {"noSearchTitle", "No posts match your search"},
        {"searchPlaceholder", "Search posts"},
        {"searchName", "Search caught posts"},
        {"searchDescription", "Shows only the posts whose text or author holds these words"},
        {"clearSearch", "Clear search"},
        {"noCaughtDetail", "Run a monitor or loosen its filters."},
        {"strongMatch", "Strong match"},
        {"inLeadInbox", "in Lead Inbox"},
        {"openOnX", "Open on X"},
        {"replyTooltip", "Reply in your voice"},
        {"hideTooltip", "Hide this post"},
        // What a screen reader calls the row's icon buttons; their help is the description.
        {"starName", "Star"},
        {"replyName", "Reply"},
        {"hideName", "Hide"},
    };
}

} // namespace quarry
