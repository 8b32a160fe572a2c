/*
 * Checks the pure rules behind monitor changes: which id a new monitor gets, how a client's
 * mutation id is cleaned, and how create and update requests are rendered as fingerprint text. No
 * backend or store is needed; requests come from the fixture helpers, whose defaults show up in
 * the expected strings. Those strings are written out in full, so a changed field order, separator
 * or value name fails here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QuarryEngine/Backend/MonitorMutationRules.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace MonitorMutationRules;

// A given id is trimmed and otherwise kept, case included; a blank one counts as absent. The name
// is then lowercased, runs of other characters become one hyphen and outer hyphens are dropped, so
// ": " in "Hiring: React devs" gives a single "-". Letters outside ASCII survive, and a name with
// nothing left becomes "monitor" after the prefix.
TEST(MonitorMutationRules, SlugAndMonitorId) {
    struct Case {
        std::optional<std::string> id;
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{}, "Hiring: React devs", "monitor-hiring-react-devs"},
        {{}, "Founders hiring designers!", "monitor-founders-hiring-designers"},
        {{}, " - -  ", "monitor-monitor"},
        {{}, "", "monitor-monitor"},
        {{}, "Café Zürich ÜBER", "monitor-café-zürich-über"},
        {{}, "日本 求人", "monitor-日本-求人"},
        {{}, "a__b--c", "monitor-a-b-c"},
        {"  custom\n", "Ignored", "custom"},
        {" \t\n", "Fallback name", "monitor-fallback-name"},
        {"Keep Case", "x", "Keep Case"},
    };
    for (const auto& c : cases) {
        MonitorCreateRequest r = testing::createRequest(c.name);
        r.id = c.id;
        EXPECT_EQ(monitorId(r), c.expected) << c.name;
    }
}

TEST(MonitorMutationRules, MutationIdsAreTrimmedAndBlankIsNone) {
    EXPECT_EQ(normalizedMutationId(std::nullopt), std::nullopt);
    EXPECT_EQ(normalizedMutationId(std::string(" \n\t ")), std::nullopt);
    EXPECT_EQ(normalizedMutationId(std::string(" m-1\r\n")), "m-1");
}

TEST(MonitorMutationRules, CreateFingerprintRendersItsElevenFieldsInOrder) {
    MonitorCreateRequest r = testing::createRequest("Name", "find it");
    r.id = " id ";
    r.operators = "a OR b";
    r.breadth = MonitorDraftBreadth::broad;
    // The id keeps its spaces: the fingerprint renders the request as sent, without the trimming
    // that monitorId does. The empty slot after it is the unset template id.
    EXPECT_EQ(createRequestFingerprint(r),
              " id ||Name|find it|en|original|a OR b|daily|1|digest|broad");

    MonitorCreateRequest bare = testing::createRequest("N", "f");
    bare.filters.language.reset();
    bare.filters.tweetType = TweetType::withReplies;
    bare.schedule.kind = MonitorScheduleKind::everyThreeHours;
    bare.notify = false;
    bare.emailDelivery.reset();
    bare.templateId = "tpl";
    // Unset fields leave empty slots, so there are still ten separators and later fields keep
    // their positions. A false notify renders as 0, not as empty.
    EXPECT_EQ(createRequestFingerprint(bare), "|tpl|N|f||with_replies||every_3_hours|0||");
}

// Two create requests that differ just in these fields have equal fingerprints, so comparing
// fingerprints cannot tell them apart.
TEST(MonitorMutationRules, CreateFingerprintIgnoresUnlistedFields) {
    const MonitorCreateRequest base = testing::createRequest("Name");
    const std::vector<std::function<void(MonitorCreateRequest&)>> unlisted{
        [](auto& r) { r.filters.minLikes = 5; },
        [](auto& r) { r.filters.minViews = 5; },
        [](auto& r) { r.filters.excludeWords = {"spam"}; },
        [](auto& r) { r.schedule.hour = 23; },
        [](auto& r) { r.schedule.timezoneIdentifier = "Europe/Paris"; },
        [](auto& r) { r.clientMutationId = "other"; },
    };
    for (std::size_t i = 0; i < unlisted.size(); ++i) {
        // A new copy per case keeps the changes from piling up, so a failure's index points to one
        // field.
        MonitorCreateRequest changed = base;
        unlisted[i](changed);
        EXPECT_EQ(createRequestFingerprint(changed), createRequestFingerprint(base)) << i;
    }
}

TEST(MonitorMutationRules, UpdateFingerprintRendersItsTenFieldsInOrder) {
    MonitorUpdateRequest r = testing::updateRequest("m1");
    // With nothing but the id set, nine separators follow for the nine empty fields.
    EXPECT_EQ(updateRequestFingerprint(r), "m1|||||||||");
    r.name = "N";
    r.find = "F";
    r.operators = "ops";
    r.clearOperators = true;
    r.live = false;
    r.schedule = MonitorSchedule{MonitorScheduleKind::twiceDaily, "UTC", {}, {}, {}, {}, {}};
    r.notify = true;
    r.emailDelivery = MonitorEmailDelivery::off;
    r.breadth = MonitorDraftBreadth::tight;
    // The revision and the filters are set but leave no trace in the expected text: they are not
    // part of an update's fingerprint.
    r.expectedRevision = 7;
    r.filters = MonitorFilters{"de", TweetType::all, 1, {}, {}, {}, {}};
    EXPECT_EQ(updateRequestFingerprint(r), "m1|N|F|ops|clear|0|twice_daily|1|off|tight");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
