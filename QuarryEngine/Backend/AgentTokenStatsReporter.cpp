/*
 * Measures how many bytes the agent-facing tools cost and how long turning posts into cards takes.
 * The report method sizes the tool catalogue, builds two temporary stores of 100 and 1000 posts,
 * samples payloads from the small one and times the projection on both. It then deletes the
 * stores' folders and assembles the figures into one report.
 */
#include "QuarryEngine/Backend/AgentTokenStatsReporter.h"

#include <chrono>
#include <filesystem>
#include <limits>

#include <boost/json.hpp>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Workflow/AgentCardProjection.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "QuarryEngine/Backend/TokenStatsFixtureStore.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

namespace {

// Fixes the settings the feed samples share, so that they differ only in the four parameters. A
// limit of none leaves the page size to the feed.
MonitorFeedRequest feedRequest(MonitorFeedMatch match, std::optional<std::int64_t> limit,
                               bool allPosts, bool includeFullPosts) {
    MonitorFeedRequest r{};
    r.monitorId = std::nullopt;
    r.match = match;
    r.sort = MonitorFeedSort::newest;
    r.unseenOnly = false;
    r.includeHidden = false;
    r.limit = limit;
    r.cursor = std::nullopt;
    r.allPosts = allPosts;
    r.includeFullPosts = includeFullPosts;
    return r;
}

} // namespace

// Serializes the definitions as one JSON array, so the brackets and commas between tools count as
// well. A failure gives 0 instead of ending the report.
std::int64_t AgentTokenStatsReporter::catalogTaxBytes() {
    try {
        boost::json::array tools;
        for (auto& tool : ContractRegistry::mcpToolDefinitions())
            tools.emplace_back(std::move(tool));
        return static_cast<std::int64_t>(boost::json::serialize(tools).size());
    } catch (...) {
        return 0;
    }
}

std::vector<ToolPayloadSample> AgentTokenStatsReporter::payloadSamples(const QuarryBackend& b) {
    std::vector<ToolPayloadSample> samples;
    samples.push_back(encodedSample(
        "monitor_feed", "unbounded_full_posts",
        b.monitors().monitorFeed(feedRequest(MonitorFeedMatch::all, std::nullopt, true, true))));
    samples.push_back(encodedSample("monitor_feed", "default_cards",
                                    b.monitors().monitorFeed(feedRequest(
                                        MonitorFeedMatch::strong, std::nullopt, false, false))));
    // Differs from the sample before it only in the limit of 5, so comparing the two shows what
    // the limit changes.
    samples.push_back(encodedSample(
        "monitor_feed", "mcp_default_limit_5",
        b.monitors().monitorFeed(feedRequest(MonitorFeedMatch::strong, 5, false, false))));

    LeadInboxFilter inbox = LeadInboxFilter::defaults();
    samples.push_back(
        encodedSample("lead_inbox", "list_default", b.leads().leadInbox(inbox, b.now())));

    LeadDigestRequest digest{};
    digest.sinceHours = 24;
    samples.push_back(
        encodedSample("lead_inbox", "digest_24h", b.leads().leadDigest(digest, b.now())));
    samples.push_back(encodedSample("lead_inbox", "triage_24h",
                                    b.leads().leadTriage(LeadTriageRequest{24.0, 5}, b.now())));
    samples.push_back(
        encodedSample("context", "quickstart",
                      b.readiness().quarryctlQuickstart(AgentWorkflowMode::lead_capture)));
    samples.push_back(encodedSample(
        "context", "pack", b.readiness().quarryctlContextPack(AgentWorkflowMode::lead_capture)));
    return samples;
}

AgentProjectionBenchmark
AgentTokenStatsReporter::benchmarkProjection(const std::vector<CaughtPost>& posts) {
    // The steady clock never runs backwards, so a change of the system time cannot distort the
    // result.
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<AgentCard> cards;
        cards.reserve(posts.size());
        for (const auto& post : posts)
            cards.push_back(AgentCardProjection::card(post, std::nullopt, true));
    }
    // Read after the inner block has ended, so the time covers reserving, filling and also
    // destroying the cards.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Kept as a fraction: 1500 microseconds become 1.5, where a whole-number duration would lose
    // the half.
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    return AgentProjectionBenchmark::measured(static_cast<std::int64_t>(posts.size()), ms);
}

AgentTokenStatsReport AgentTokenStatsReporter::report(Timestamp now,
                                                      const QuarryEnvironment& environment) {
    const auto scratchParent = QuarryPaths::temporary(environment);
    const auto catalog = catalogTaxBytes();
    std::vector<ToolPayloadSample> samples;
    AgentProjectionBenchmark representative{}, stress{};
    // Declared outside the block because the paths are needed after the stores that own them are
    // gone.
    std::vector<std::filesystem::path> folders;
    {
        auto small = TokenStatsFixtureStore::make(100, scratchParent, environment);
        auto large = TokenStatsFixtureStore::make(1000, scratchParent, environment);
        folders = {small.root, large.root};
        samples = payloadSamples(small.backend);
        representative = benchmarkProjection(small.posts);
        stress = benchmarkProjection(large.posts);
    }
    // Runs once both stores are destroyed, so their files are no longer in use by them when the
    // folders go.
    for (const auto& folder : folders) {
        std::error_code ec;
        // With an error code passed in, a file system error does not throw: a folder that cannot
        // be removed stays behind and the report is still returned.
        std::filesystem::remove_all(folder, ec);
    }
    // The limits are written as text and repeat the values of MonitorFeedDefaults (5, 20 and 50),
    // so a change there has to be made here too.
    return AgentTokenStatsReport::make(now, catalog, std::move(samples), representative, stress,
                                       {{"monitor_feed_mcp_limit", "5"},
                                        {"monitor_feed_engine_limit", "20"},
                                        {"lead_inbox_limit", "50"}});
}

} // namespace quarry
