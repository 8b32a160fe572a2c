/*
 * Checks the shared empty snapshot field by field, then how its seed account tags split against
 * the built-in set.
 */
#include "Quarry/Inbox/LeadInboxDefaults.h"

#include <gtest/gtest.h>

#include "Quarry/Inbox/LeadInboxSnapshot.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(LeadInboxDefaults, TheEmptySnapshotStartsFromTheOneSetOfSeedTags) {
    const auto& empty = LeadInboxSnapshot::empty();
    // Compares addresses, not values: a snapshot built afresh on each call would fail here.
    EXPECT_EQ(&empty, &LeadInboxSnapshot::empty());
    EXPECT_EQ(empty.list, LeadInboxIdsResult{});
    EXPECT_EQ(empty.list.counts.active, 0);
    EXPECT_TRUE(empty.details.empty() && empty.monitorNames.empty());
    // Vectors compare in order, so reordering the seed tags fails as surely as renaming one.
    EXPECT_EQ(empty.seedLeadTags,
              (std::vector<std::string>{"feature", "pain", "bug", "competitor",
                                        "recommendation-ask", "follow-up", "content-idea"}));
    EXPECT_EQ(empty.seedAccountTags, (std::vector<std::string>{"prospect", "customer", "creator",
                                                               "partner", "vip", "do-not-pitch"}));
    // The literal above fixes the tags; this ties the snapshot to the defaults, so the two cannot
    // drift apart.
    EXPECT_EQ(empty.seedLeadTags, LeadInboxDefaults::seedLeadTags());
    EXPECT_EQ(empty.error, std::nullopt);
    EXPECT_EQ(empty.initialQuery, "");
    EXPECT_EQ(empty.initialState, LeadInboxState::active);
    EXPECT_TRUE(empty.initialSelection.empty());

    // Seed account tags that are not built in.
    for (const char* tag : {"prospect", "creator", "partner"})
        EXPECT_EQ(LeadInboxDefaults::builtInAccountTags().count(tag), 0u) << tag;
    // Of the six seed account tags, the three not looped over above make up this whole set.
    EXPECT_EQ(LeadInboxDefaults::builtInAccountTags(),
              (std::set<std::string>{"customer", "do-not-pitch", "vip"}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
