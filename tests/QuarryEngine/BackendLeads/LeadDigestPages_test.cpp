// A digest of more posts than one page of the database holds lists what the store's whole copy
// lists: the same posts in the same order, the window and the limit applied across pages.

#include <gtest/gtest.h>

#include "QuarryEngine/Backend/LeadService.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace testing;

TEST(LeadDigestPages, ADigestAcrossManyPagesListsWhatTheWholeCopyLists) {
    BackendFixture f;
    LeadStore& store = *f.leadStore;
    savedMonitor(store, "md", "Daily");
    // Caught in two batches, an hour apart; their post times interleave, so that the window
    // keeps every other post in the feed's order. Every seventh is weak, one is hidden.
    for (int batch = 0; batch < 2; ++batch) {
        std::vector<CaughtPostUpsert> items;
        for (int k = batch; k < 1400; k += 2) {
            // Every tenth shares its post time with its neighbour: ties fall to the id.
            const std::int64_t posted = 100000 + (k % 10 ? k : k - 1);
            items.push_back(
                {tweet({std::to_string(5000 + k), "a" + std::to_string(k % 13), "x", posted}),
                 {"widgets"},
                 k % 7 ? MatchStrength::strong : MatchStrength::weak,
                 "asks",
                 std::nullopt,
                 {}});
        }
        for (const auto& r :
             store.upsertCaughtPosts("md", items, sinceEpoch(200000 + batch * 3600)))
            ASSERT_TRUE(r.persisted());
    }
    ASSERT_TRUE(store.setHidden("5601", true).ok());

    const Timestamp now = sinceEpoch(300000);
    for (const LeadDigestRequest& request :
         {LeadDigestRequest{}, LeadDigestRequest{sinceEpoch(203000), std::nullopt, {}, {}},
          LeadDigestRequest{sinceEpoch(203000), std::nullopt, {}, 300}}) {
        SCOPED_TRACE(request.limitPerMonitor.value_or(-1));
        auto expected = store.caughtPosts(std::string("md"), MonitorFeedMatch::strong, false, false,
                                          MonitorFeedSort::newest, std::nullopt);
        if (request.since)
            std::erase_if(expected,
                          [&](const CaughtPost& p) { return p.firstCaughtAt < *request.since; });
        if (request.limitPerMonitor)
            expected.resize(static_cast<std::size_t>(*request.limitPerMonitor));
        ASSERT_GT(expected.size(), 256u);
        std::vector<std::string> expectedIds;
        for (const auto& p : expected) expectedIds.push_back(p.post.postId);

        const auto digest = f.backend().leads().leadDigest(request, now);
        ASSERT_EQ(digest.sections.size(), 1u);
        std::vector<std::string> ids;
        for (const auto& lead : digest.sections[0].leads) ids.push_back(lead.postId);
        EXPECT_EQ(ids, expectedIds);
        EXPECT_EQ(digest.totalLeads, static_cast<std::int64_t>(expectedIds.size()));
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
