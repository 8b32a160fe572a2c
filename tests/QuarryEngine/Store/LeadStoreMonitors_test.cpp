/*
 * Checks what LeadStore does with monitors and their runs: the order it lists them in, how a
 * second save replaces the first, how exact its lookups are, and what a delete touches. The tests
 * write through a store opened by the StoreTest fixture and then compare the ids it lists or the
 * text it keeps. The delete tests also lean on fixture state: a counter of change notices that is
 * reset before the deletes, and a hook code that makes a write fail. That code has to be set only
 * after the setup writes.
 */
#include <gtest/gtest.h>

#include "QuarryEngine/Backend/MonitorService.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::at;
using testing::makeMonitor;
using testing::makePost;

// Sets just the fields that listing depends on; value initialisation leaves the others at their
// defaults.
MonitorRun makeRun(const std::string& id, const std::string& monitorId, Timestamp startedAt) {
    MonitorRun run{};
    run.id = id;
    run.monitorId = monitorId;
    run.startedAt = startedAt;
    return run;
}

// Takes any range whose elements have an id and keeps its order, so comparing the result checks
// order as well as membership.
std::vector<std::string> ids(const auto& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.id);
    return out;
}

class LeadStoreMonitors : public testing::StoreTest {};

TEST_F(LeadStoreMonitors, ListingOrders) {
    auto store = open();
    // The three share one time and are saved out of order, so only the tie-break by id can yield
    // a, b, c.
    for (const char* id : {"b", "a", "c"})
        ASSERT_TRUE(store->saveMonitor(makeMonitor(id, id, at(10))).ok());
    // Saved last but with an earlier time, so z comes first: time decides before id, and save
    // order does not count.
    ASSERT_TRUE(store->saveMonitor(makeMonitor("z", "z", at(9))).ok());
    EXPECT_EQ(ids(store->monitors()), (std::vector<std::string>{"z", "a", "b", "c"}));

    // Runs list newest first, the reverse of monitors: r2 and r1 tie at 3600 and fall back to
    // ascending id, and r3 at 0 comes last.
    ASSERT_TRUE(store->saveRun(makeRun("r3", "m1", at(0))).ok());
    ASSERT_TRUE(store->saveRun(makeRun("r2", "m1", at(3600))).ok());
    ASSERT_TRUE(store->saveRun(makeRun("r1", "m1", at(3600))).ok());
    ASSERT_TRUE(store->saveRun(makeRun("o1", "m2", at(7200))).ok());
    EXPECT_EQ(ids(store->runs("m1")), (std::vector<std::string>{"r1", "r2", "r3"}));
    // Without a monitor id the listing spans both monitors under the same order, so o1 at 7200
    // leads.
    EXPECT_EQ(ids(store->runs()), (std::vector<std::string>{"o1", "r1", "r2", "r3"}));
    EXPECT_TRUE(store->runs("none").empty());
}

TEST_F(LeadStoreMonitors, TiedIdsCompareAfterCanonicalNormalisation) {
    // "e" + combining acute is "\u00E9" once normalised, so it sorts after "\u00E9a"; by raw
    // bytes it would come first.
    const std::string decomposed = "e\u0301x", precomposed = "\u00E9a";
    auto store = open();
    for (const auto& id : {decomposed, precomposed}) {
        ASSERT_TRUE(store->saveMonitor(makeMonitor(id, id, at(0))).ok());
        ASSERT_TRUE(store->saveRun(makeRun(id, "m1", at(0))).ok());
    }
    // All times are equal, so the id alone decides. The expected order is neither the save order
    // nor the byte order, where "e" (0x65) is below 0xC3, the first UTF-8 byte of the precomposed
    // letter.
    const std::vector<std::string> expected{precomposed, decomposed};
    EXPECT_EQ(ids(store->monitors()), expected);
    EXPECT_EQ(ids(store->runs("m1")), expected);
}

TEST_F(LeadStoreMonitors, SaveReplacesWholeAndLookupsAreExact) {
    auto store = open();
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m1", "First")).ok());
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m1", "Second")).ok());
    ASSERT_EQ(store->monitors().size(), 1u);
    EXPECT_EQ(store->monitor("m1")->name, "Second");
    // Ids are matched as they stand: another case or a leading space finds nothing.
    EXPECT_FALSE(store->monitor("M1"));
    EXPECT_FALSE(store->monitor(" m1"));
    EXPECT_EQ(store->monitorNames(), (std::map<std::string, std::string>{{"m1", "Second"}}));

    MonitorClientMutationRecord record{"m1", "fp", at(0)};
    ASSERT_TRUE(store->saveClientMutation("client-1", record).ok());
    EXPECT_EQ(store->clientMutationRecord("client-1"), record);
    EXPECT_FALSE(store->clientMutationRecord("CLIENT-1"));
    EXPECT_EQ(store->run("r"), std::nullopt);
}

TEST_F(LeadStoreMonitors, DeleteCleansCaughtPostsAndKeepsRuns) {
    auto store = open();
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m1")).ok());
    ASSERT_TRUE(store->saveRun(makeRun("r1", "m1", at(0))).ok());
    ASSERT_TRUE(store
                    ->upsertCaughtPost("m1", makePost("1"), {}, MatchStrength::weak, std::nullopt,
                                       std::nullopt, at(0))
                    .persisted());
    ASSERT_TRUE(store
                    ->upsertCaughtPost("m2", makePost("2"), {}, MatchStrength::weak, std::nullopt,
                                       std::nullopt, at(0))
                    .persisted());
    // Post 2 is now caught by m2 and m1, post 1 by m1 alone, so the delete must empty one list and
    // only shorten the other.
    ASSERT_TRUE(store
                    ->upsertCaughtPost("m1", makePost("2"), {}, MatchStrength::weak, std::nullopt,
                                       std::nullopt, at(0))
                    .persisted());
    // Starring comes after both catches, so the lead made for post 2 names both monitors.
    ASSERT_TRUE(store->setStarred("2", at(1)).value());

    const auto before = storedText();
    notices = 0;
    // Deleting an unknown id is a success that holds no monitor; it must leave the stored text
    // alone, send no notice and record no failure.
    auto absent = store->deleteMonitor("nope");
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent.value());
    EXPECT_EQ(storedText(), before);
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(store->consumeLastWriteFailure(), std::nullopt);

    auto removed = store->deleteMonitor("m1");
    ASSERT_TRUE(removed.value());
    EXPECT_EQ(removed.value()->id, "m1");
    EXPECT_TRUE(removed.ok());
    // One notice covers the whole delete, although a monitor and two caught posts change.
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(store->caughtPost("1")->monitorIds.empty());
    EXPECT_EQ(store->caughtPost("2")->monitorIds, (std::vector<std::string>{"m2"}));
    // Leads and runs are kept as history, so they go on naming the deleted monitor.
    EXPECT_EQ(store->lead("2")->monitorIds, (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(ids(store->runs("m1")), (std::vector<std::string>{"r1"}));
    EXPECT_FALSE(store->monitor("m1"));
}

TEST_F(LeadStoreMonitors, FailedDeleteReportsAndRestoresTheMonitor) {
    auto store = open();
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m1")).ok());
    // Set after the save, since the code makes the next write fail.
    hookCode = "STORAGE_BACKUP_FAILED";
    auto removed = store->deleteMonitor("m1");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().code, "STORAGE_BACKUP_FAILED");
    EXPECT_TRUE(store->monitor("m1")) << "the re-read restores it";
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
