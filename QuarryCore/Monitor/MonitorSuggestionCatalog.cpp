/*
 * Supplies the fixed example ideas and the means to pick two of them. One table keyed by intent
 * feeds a flat list, and the templates in the header shuffle copies of that list to draw pairs. A
 * request for a random pair without a generator enters here, gets one from the system and goes on
 * to the header's overload, which measures its draws with the length function defined here. The
 * table and both lists are built on first use and handed out by const reference, so callers share
 * one copy.
 */
#include "QuarryCore/Monitor/MonitorSuggestionCatalog.h"

#include "QuarryCore/Text/Text.h"

namespace quarry::MonitorSuggestionCatalog {

const std::map<Intent, std::vector<std::string>>& byIntent() {
    // Being local to the function, the table is built on the first call, so `all()` can rely on it
    // whatever the order in which globals are initialised. Keep each text unique across the
    // intents: a draw picks two positions, not two texts, so a repeated idea could be paired with
    // itself.
    static const std::map<Intent, std::vector<std::string>> table{
        {Intent::buyingIntent,
         {"anyone asking for a Notion alternative", "people asking for the best CRM for startups",
          "anyone looking for a good email marketing tool",
          "people asking which project management tool to use",
          "anyone asking for SaaS recommendations",
          "people asking for a cheaper alternative to HubSpot",
          "anyone looking for a no-code website builder",
          "people asking for the best AI writing tool", "anyone asking for an Airtable alternative",
          "people asking how to automate their outreach",
          "anyone shopping for a new analytics tool", "people asking for a good scheduling app"}},
        {Intent::painSwitching,
         {"people frustrated with Notion", "people fed up with their CRM",
          "anyone switching away from Mailchimp",
          "people saying their analytics tool is too expensive",
          "founders frustrated with their current agency",
          "people saying their email open rates are tanking", "anyone rage-quitting a SaaS tool",
          "people who hate their current help desk software",
          "people complaining about slow customer support", "anyone saying X search is broken",
          "people who just got a surprise price increase",
          "founders frustrated with their website builder"}},
        {Intent::hiring,
         {"founders hiring designers", "startups hiring their first sales rep",
          "companies looking for a fractional CMO", "people hiring freelance developers",
          "agencies looking for contractors", "startups hiring a head of growth",
          "people looking to hire a video editor", "founders looking for a technical cofounder",
          "companies hiring remote customer success", "people hiring a fractional CFO",
          "startups hiring their first marketer", "people looking for a virtual assistant"}},
        {Intent::triggers,
         {"startups that just raised a seed round", "people launching on Product Hunt this week",
          "founders who just quit their job to go full-time",
          "companies that just announced layoffs", "people celebrating their first paying customer",
          "startups opening a beta waitlist", "founders posting their MRR milestones",
          "people moving off a competitor after an outage", "companies that just rebranded",
          "people announcing a new podcast", "founders sharing a launch-day thread",
          "people who just hit a follower milestone"}},
        {Intent::competitor,
         {"people complaining about a competitor", "anyone comparing two tools in my space",
          "people asking 'X vs Y' about my category", "people tagging a competitor with a problem",
          "people recommending tools in my category", "anyone asking if a competitor is worth it",
          "people leaving a competitor a bad review",
          "people asking for an alternative to a competitor",
          "anyone disappointed by a competitor's new pricing"}},
        {Intent::buildInPublic,
         {"indie hackers shipping this week", "people building in public posting updates",
          "first-time founders asking for advice", "bootstrappers talking about revenue",
          "developers sharing side projects", "designers showing portfolio work",
          "creators talking about audience growth",
          "people asking how to get their first 100 users", "solopreneurs talking about burnout",
          "newsletter writers sharing growth tips"}},
        {Intent::jobsToBeDone,
         {"people trying to automate their lead gen", "founders trying to do cold outreach better",
          "people asking how to grow on X", "anyone trying to set up product analytics",
          "people figuring out pricing for their SaaS",
          "founders asking how to find their first customers", "people trying to reduce churn",
          "anyone asking how to write better cold emails", "people trying to hire offshore",
          "founders asking about fundraising"}},
        {Intent::industry,
         {"real estate agents asking about lead tools", "ecommerce founders talking about ad costs",
          "agency owners complaining about client churn", "SaaS founders talking about onboarding",
          "coaches looking for more clients", "consultants asking how to productize",
          "restaurants asking about online ordering tools",
          "fitness creators monetizing their audience", "B2B marketers asking about attribution",
          "dev-tool founders looking for early users"}},
        {Intent::complaints,
         {"people unhappy with their hosting provider", "anyone reporting a bug in a popular tool",
          "people warning others about a sketchy tool", "customers asking for refunds publicly",
          "people threatening to cancel a subscription", "anyone venting about a failed onboarding",
          "people asking if anyone else is having an outage",
          "anyone calling out misleading marketing"}},
        {Intent::salesSignals,
         {"people asking for product demos", "anyone who just got budget approved for software",
          "people asking 'is this tool worth it'", "decision makers evaluating vendors",
          "people asking for case studies", "anyone asking for a discount or trial extension",
          "people asking the community which vendor to pick",
          "anyone asking for an intro to a tool's founder"}},
    };
    return table;
}

// Takes its order from `allCases`, not from iterating the map, so the map's key order has no
// influence. The first two intents hold twelve ideas each, which puts the first hiring idea at
// index 24. An intent without a table entry is skipped and adds nothing.
const std::vector<std::string>& all() {
    // The lambda runs once, on the first call; later calls return the finished list without
    // reading the table again.
    static const std::vector<std::string> ideas = [] {
        std::vector<std::string> out;
        for (Intent intent : allCases<Intent>()) {
            auto it = byIntent().find(intent);
            if (it != byIntent().end()) out.insert(out.end(), it->second.begin(), it->second.end());
        }
        return out;
    }();
    return ideas;
}

// The header's `randomPair` falls back to this pair when `all()` has fewer than two ideas, so it
// must stay independent of that list. Both texts also stand in the table, but as separate
// literals: rewording one there does not change it here.
const std::vector<std::string>& featuredPair() {
    static const std::vector<std::string> pair{"founders hiring designers",
                                               "people frustrated with Notion"};
    return pair;
}

// Counts the texts alone, so a caller that shows them with a separator must allow for it in the
// limit. The featured pair gives 25 + 29 = 54, and an empty list gives 0.
std::int64_t combinedLength(const std::vector<std::string>& pair) {
    std::int64_t total = 0;
    // The cast keeps the sum signed, because it is compared with a signed limit that may be
    // negative.
    for (const auto& idea : pair) total += static_cast<std::int64_t>(Text::characterCount(idea));
    return total;
}

// The limit is a preference, not a guarantee. With a limit of 0 no pair fits, since every idea has
// some text, so eight draws are rejected and the ninth is returned at its full length.
std::vector<std::string> randomPair(std::int64_t maxCombinedLength) {
    // Needs a name because the overload takes its generator by non-const reference; the same
    // device then serves every draw of this call.
    std::random_device device;
    return randomPair(maxCombinedLength, device);
}

} // namespace quarry::MonitorSuggestionCatalog
