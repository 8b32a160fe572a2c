/*
 * Checks the report that measures how large the backend's answers are, and the throwaway stores it
 * measures on. TokenStatsFixtureStore seeds a folder of its own with one monitor and a chosen
 * number of posts; agentTokenStats takes its samples, ranks the largest and removes such folders
 * again. Much of the checking is about side effects: the user's files, the process's QUARRY_HOME
 * and the temporary folder are recorded before the call and compared after it. Size estimates are
 * checked by hand-computed numbers at the end.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "QuarryCore/Platform/ProcessVariables.h"
#include "QuarryEngine/Backend/AgentTokenStatsReporter.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/TokenStatsFixtureStore.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace testing;
namespace fs = std::filesystem;

// The folder must exist: this form of directory_iterator throws when it cannot open the path.
std::vector<fs::path> fixtureFolders(const fs::path& parent) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(parent))
        if (e.path().filename().string().starts_with("token-stats-")) out.push_back(e.path());
    return out;
}

// Seeds two fixtures under one parent, with 0 and 13 posts, and checks that they get separate
// folders, that even the empty one has its monitor, and that no process variable changes on the
// way.
TEST(TokenStatsFixture, SeedsOneMonitorAndKnownPostsInAFolderOfItsOwn) {
    BackendFixture user;
    const auto home = quarry::ProcessVariables::get("QUARRY_HOME");

    const auto environment = user.home.environment();
    auto empty = TokenStatsFixtureStore::make(0, user.home.base(), environment);
    auto seeded = TokenStatsFixtureStore::make(13, user.home.base(), environment);
    EXPECT_NE(empty.root, seeded.root);
    EXPECT_EQ(empty.root.parent_path(), user.home.base());
    EXPECT_TRUE(empty.root.filename().string().starts_with("token-stats-"));
    EXPECT_TRUE(fs::is_directory(empty.root));
    EXPECT_TRUE(empty.posts.empty());
    EXPECT_EQ(empty.backend.monitors().monitorList().monitors.size(), 1u);
    EXPECT_EQ(quarry::ProcessVariables::get("QUARRY_HOME"), home);

    ASSERT_EQ(seeded.posts.size(), 13u);
    EXPECT_EQ(seeded.posts[0].id, "2070000000000000000");
    EXPECT_EQ(seeded.posts[0].relevance, MatchStrength::strong);
    EXPECT_EQ(seeded.posts[1].relevance, MatchStrength::weak);
    EXPECT_EQ(seeded.posts[3].relevance, MatchStrength::strong);
    // The last post pins the seeded values: it is posted 12 seconds after 1700000000, matching its
    // index, and caught 100 seconds later.
    const CaughtPost& p12 = seeded.posts[12];
    EXPECT_EQ(LeadStore::accountId(p12.post), "acct-2");
    EXPECT_EQ(p12.post.replies, 5);
    EXPECT_EQ(p12.post.reposts, 2);
    EXPECT_EQ(p12.post.likes, 1);
    EXPECT_EQ(p12.post.views, 12);
    EXPECT_EQ(p12.relevance, MatchStrength::strong);
    EXPECT_EQ(p12.post.postedAt, sinceEpoch(1700000012));
    EXPECT_EQ(p12.firstCaughtAt, sinceEpoch(1700000112));
    EXPECT_EQ(seeded.backend.monitors()
                  .monitorFeed({std::nullopt, MonitorFeedMatch::all, MonitorFeedSort::newest, false,
                                false, 100, std::nullopt, true, false})
                  .cards.size(),
              13u);
    // Nothing here relies on the fixtures to delete their folders; the test does it itself.
    fs::remove_all(empty.root);
    fs::remove_all(seeded.root);
}

TEST(TokenStats, MeasuresFixturesAndLeavesTheUsersFolderAlone) {
    BackendFixture user;
    // The fixtures go to the environment's folder for short-lived files, which only this test
    // sees.
    const fs::path scratch = user.home.base() / "tmp";
    fs::create_directories(scratch);
    // Has to happen before user.backend() is called below, so that the backend is built with the
    // redirected folder. The process's own TMPDIR is not touched.
    user.configuration.environment =
        user.configuration.environment.with("TMPDIR", scratch.string());
    savedMonitor(*user.leadStore, "mine", "Mine");
    seedLead(*user.leadStore, "mine", {"1", "me", "my own lead", 5000}, 6000);
    // Built first: building a backend may record the install's identity in the user's folder.
    auto backend = user.backend();
    const auto storeBefore = bytesOf(user.leadStore->filePath());
    // Sorted because directory iteration has no fixed order. It compares paths only, so a changed
    // file is noticed just for the store, whose bytes are compared separately.
    const auto listing = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(user.home.root()))
            out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto filesBefore = listing();
    const auto processHome = ProcessVariables::get("QUARRY_HOME");
    // The folder starts without fixtures, so finding none at the end means the report removed
    // those it made there.
    ASSERT_TRUE(fixtureFolders(scratch).empty());

    auto report = backend.leads().agentTokenStats(sinceEpoch(42));

    EXPECT_EQ(report.generatedAt, sinceEpoch(42));
    const std::vector<std::pair<std::string, std::string>> expectedOrder = {
        {"monitor_feed", "unbounded_full_posts"},
        {"monitor_feed", "default_cards"},
        {"monitor_feed", "mcp_default_limit_5"},
        {"lead_inbox", "list_default"},
        {"lead_inbox", "digest_24h"},
        {"lead_inbox", "triage_24h"},
        {"context", "quickstart"},
        {"context", "pack"}};
    // Stops here on a wrong count, since the loop and the checks after it index into the samples.
    ASSERT_EQ(report.payloadSamples.size(), expectedOrder.size());
    for (std::size_t i = 0; i < expectedOrder.size(); ++i) {
        const auto& s = report.payloadSamples[i];
        EXPECT_EQ(std::pair(s.tool, s.label), expectedOrder[i]);
        EXPECT_GT(s.bytes, 0) << s.label;
        // Four bytes count as one token, rounded down but never below 1.
        EXPECT_EQ(s.estimatedTokens, std::max<std::int64_t>(1, s.bytes / 4)) << s.label;
    }
    // The full posts of all 100 catches outweigh 5 cards.
    EXPECT_GT(report.payloadSamples[0].bytes, report.payloadSamples[2].bytes);
    // Five of the eight samples, largest first; equal sizes may stand next to each other. The
    // full-post feed has to come out on top.
    ASSERT_EQ(report.fattestReads.size(), 5u);
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_GE(report.fattestReads[i - 1].bytes, report.fattestReads[i].bytes);
    EXPECT_EQ(report.fattestReads[0], report.payloadSamples[0]);
    EXPECT_EQ(report.recommendedDefaults,
              (std::map<std::string, std::string>{{"lead_inbox_limit", "50"},
                                                  {"monitor_feed_engine_limit", "20"},
                                                  {"monitor_feed_mcp_limit", "5"}}));
    EXPECT_EQ(report.representativeProjection.postCount, 100);
    EXPECT_EQ(report.stressProjection.postCount, 1000);
    EXPECT_GT(report.catalogTaxBytes, 0);
    EXPECT_EQ(report.catalogEstimatedTokens, report.catalogTaxBytes / 4);

    // The user's store and folder are as they were, the backend still resolves them, and the
    // process's variables were left alone.
    EXPECT_EQ(bytesOf(user.leadStore->filePath()), storeBefore);
    EXPECT_EQ(listing(), filesBefore);
    EXPECT_EQ(QuarryPaths::support(backend.environment()), user.home.root());
    EXPECT_EQ(ProcessVariables::get("QUARRY_HOME"), processHome);
    // The inbox still holds just the user's own lead, so no fixture post has leaked into this
    // store.
    EXPECT_EQ(backend.leads().leadInbox(inboxFilter(), sinceEpoch(7000)).leads.size(), 1u);
    EXPECT_TRUE(fixtureFolders(scratch).empty());
}

TEST(TokenStats, EncodedSampleSizes) {
    // The encoded form includes the two quotes, so one letter takes 3 bytes; 3 / 4 is 0 and is
    // raised to 1.
    EXPECT_EQ(AgentTokenStatsReporter::encodedSample("t", "l", std::string("a")).bytes, 3);
    EXPECT_EQ(AgentTokenStatsReporter::encodedSample("t", "l", std::string("a")).estimatedTokens,
              1);
    // 4097 letters and two quotes make 4099 bytes, and 4099 / 4 drops the remainder to give 1024.
    auto big = AgentTokenStatsReporter::encodedSample("t", "l", std::string(4097, 'x'));
    EXPECT_EQ(big.bytes, 4099);
    EXPECT_EQ(big.estimatedTokens, 1024);
    // Empty input must give a plain 0.0, not the result of dividing by zero posts.
    EXPECT_EQ(AgentTokenStatsReporter::benchmarkProjection({}).msPerPost, 0.0);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
