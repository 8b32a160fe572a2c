// The store's own records survive the shared JSON form.

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Store/LeadStorePayload.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::at;
using testing::expectRoundTrip;

TEST(StoreRecordsRoundTrip, AccountOverlay) {
    expectRoundTrip(AccountOverlay{{}, std::nullopt, {}}, "minimal");
    // The accented letter takes two bytes in UTF-8, so this trip also covers text beyond ASCII.
    expectRoundTrip(AccountOverlay{{"vip", "caf\u00E9"}, "note", {"oldname"}}, "full");
}

// Fills each map of the payload with one record whose map key repeats the record's own id. The
// records also refer to each other: the run, the post and the lead name monitor "m1", and the lead
// names post "1" and account "roaster".
TEST(StoreRecordsRoundTrip, LeadStorePayload) {
    expectRoundTrip(LeadStorePayload{}, "empty");
    LeadStorePayload full;
    // An explicit zero must come back as zero and not be taken for a missing value.
    full.schemaVersion = 0;
    full.monitors["m1"] = testing::makeMonitor("m1");
    MonitorRun run{};
    run.id = "r1";
    run.monitorId = "m1";
    run.startedAt = at(0);
    full.runs["r1"] = run;
    // The first and last catch are one second apart, so reading one time into both members would
    // fail the comparison.
    full.caughtPosts["1"] = CaughtPost{.id = "1",
                                       .post = testing::makePost("1"),
                                       .monitorIds = {"m1"},
                                       .matchedTerms = {"t"},
                                       .relevance = MatchStrength::strong,
                                       .matchReason = "r",
                                       .sourceQuote = "q",
                                       .firstCaughtAt = at(1),
                                       .lastCaughtAt = at(2),
                                       .seen = true,
                                       .starred = true,
                                       .hidden = false};
    full.leads["1"] = HarvestedLead{.id = "1",
                                    .postId = "1",
                                    .accountId = "roaster",
                                    .monitorIds = {"m1"},
                                    .sourcePost = testing::makePost("1"),
                                    .starredAt = at(3),
                                    .archivedAt = at(4),
                                    .archiveNote = "n",
                                    .tags = {"hot"},
                                    .createdAt = at(3),
                                    .updatedAt = at(4)};
    full.accountOverlays["roaster"] = AccountOverlay{{"vip"}, "note", {"old"}};
    full.clientMutations["c1"] = MonitorClientMutationRecord{"m1", "fp", at(5)};
    expectRoundTrip(full, "full");
    // A round trip alone would still pass if a key were renamed in both directions. Spelling out
    // the names pins the stored form, and the vector comparison makes their alphabetical order
    // count too.
    EXPECT_EQ(testing::topLevelKeys(full),
              (std::vector<std::string>{"accountOverlays", "caughtPosts", "clientMutations",
                                        "leads", "monitors", "runs", "schemaVersion"}));
}

TEST(StoreRecordsRoundTrip, PayloadDefaultsOnlyTheTwoOptionalMembers) {
    // Null for the schema version and the client mutations must give the same payload as a
    // default-constructed one.
    auto minimal = CoreJSON::decode<LeadStorePayload>(
        R"({"monitors":{},"runs":{},"caughtPosts":{},"leads":{},"accountOverlays":{},"schemaVersion":null,"clientMutations":null})");
    EXPECT_EQ(minimal, LeadStorePayload{});
    // A required map refuses null with a decode error instead of turning it into an empty map,
    // which would pass off lost overlays as none.
    EXPECT_THROW(
        CoreJSON::decode<LeadStorePayload>(
            R"({"monitors":{},"runs":{},"caughtPosts":{},"leads":{},"accountOverlays":null})"),
        json::DecodeError);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
