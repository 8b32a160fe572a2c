/*
 * Pins down which key recordId gives for several record types, and that keys derived from other
 * fields stay out of the JSON. The static_asserts settle at compile time which types count as
 * Identifiable. The tests then fill in just the fields that matter and compare keys, and the
 * second one serialises its records through hasTopLevelId at the end.
 */
#include <string>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Lead/LeadInboxAvailableFilters.h"
#include "QuarryCore/Monitor/MonitorCreateRequest.h"
#include "QuarryCore/Records/RecordIdentity.h"
#include "QuarryCore/Run/MonitorRunSummary.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// Holding a field named `id` is not the same as having an identity.
static_assert(!Identifiable<MonitorRunSummary>);
static_assert(!Identifiable<MonitorCreateRequest>);
static_assert(!Identifiable<LeadInboxAvailableFilters::NamedFilter>);
static_assert(Identifiable<HarvestedLead> && Identifiable<LeadAccount> && Identifiable<Contact>);

// Looks at the outermost object alone, so an id inside a nested record would not count.
bool hasTopLevelId(const auto& value) {
    return CoreJSON::toValue(value).as_object().contains("id");
}

TEST(RecordIdentity, StoredIdsAreTheirOwnKeys) {
    HarvestedLead lead{};
    lead.id = "1900";
    // Differs from id so that a key taken from postId would fail.
    lead.postId = "other";
    EXPECT_EQ(recordId(lead), "1900");
    LeadAccount account{};
    account.id = "acme";
    account.handle = "Acme";
    EXPECT_EQ(recordId(account), "acme");
    Contact contact{};
    contact.id = "contact-acme-1900-x";
    contact.accountId = "acme";
    EXPECT_EQ(recordId(contact), "contact-acme-1900-x");
    Monitor monitor{};
    monitor.id = "m1";
    EXPECT_EQ(recordId(monitor), "m1");
}

TEST(RecordIdentity, DerivedKeysComeFromTheRecordTheyDescribe) {
    ScheduledMonitor scheduled{};
    scheduled.monitorId = "m1";
    scheduled.monitorName = "Pain";
    EXPECT_EQ(recordId(scheduled), "m1");
    // Changing the name alone leaves the key at m1, yet the records compare unequal.
    ScheduledMonitor renamed = scheduled;
    renamed.monitorName = "Other";
    EXPECT_EQ(recordId(renamed), recordId(scheduled));
    EXPECT_NE(renamed, scheduled);

    ScheduledMonitorRun firing{};
    firing.monitorId = "m1";
    // The key is the run's r7 and not the monitor's m1, so firings of one monitor stay apart when
    // their run ids differ.
    firing.result.run.id = "r7";
    EXPECT_EQ(recordId(firing), "r7");

    RelevanceDecision a{"1900", RelevanceJudgment{}, "fits", std::nullopt};
    RelevanceDecision b{"1900", RelevanceJudgment{}, "fits too", std::nullopt};
    EXPECT_EQ(recordId(a), recordId(b));
    EXPECT_NE(a, b);

    MonitorFeedItem item{};
    item.caughtPost.id = "1900";
    EXPECT_EQ(recordId(item), "1900");

    // The derived keys are never written.
    EXPECT_FALSE(hasTopLevelId(scheduled));
    EXPECT_FALSE(hasTopLevelId(firing));
    EXPECT_FALSE(hasTopLevelId(a));
    EXPECT_FALSE(hasTopLevelId(item));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
