/*
 * Checks how monitors and the small types inside them are read from JSON, written back and given
 * defaults. Most tests decode a short document, or the shared monitor document with one member
 * changed, and then look at the value, the error or the encoded text. The rules differ by type: an
 * unknown schedule kind falls back to daily, while unknown text for a tweet type, email delivery
 * or breadth is an error. Absent members stay absent through decoding and encoding, apart from the
 * revision, which becomes 1.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Keys = std::vector<std::string>;

// Holds each member that a monitor must have and no optional one. Revision, email delivery,
// breadth and pending slices are left out on purpose, because later tests read their defaults or
// their absence from this text. Adding one of them here would break those tests.
const char* kMonitorJSON = R"({
  "id": "m-1", "name": "M", "find": "founders hiring",
  "filters": {"tweetType": "original", "excludeWords": []},
  "schedule": {"kind": "hourly", "timezoneIdentifier": "UTC"},
  "notify": true, "live": true,
  "createdAt": "2025-03-01T09:30:00Z", "updatedAt": "2025-03-01T09:30:00Z"
})";

// The monitor document with one top-level member replaced (or added).
std::string monitorWith(const std::string& key, const std::string& json) {
    auto v = json::parse(kMonitorJSON);
    // The new value is itself parsed as JSON, so text must bring its own quotes: R"("2")" sets a
    // string, while "4" sets a number.
    v.as_object()[key] = json::parse(json);
    return CoreJSON::write(v);
}
// The counterpart of monitorWith for a missing member, which the decoder may treat differently
// from one that is present but null.
std::string monitorWithout(const std::string& key) {
    auto v = json::parse(kMonitorJSON);
    v.as_object().erase(key);
    return CoreJSON::write(v);
}

TEST(MonitorScheduleKind, UnknownTextDecodesAsDailyButRawLookupStaysExact) {
    struct Row {
        const char* json;
        MonitorScheduleKind kind;
    };
    // Matching is exact, so "Hourly" with a capital is as unknown as "weekly" or empty text, and
    // each of them becomes daily.
    for (Row row :
         {Row{R"("weekly")", MonitorScheduleKind::daily},
          Row{R"("Hourly")", MonitorScheduleKind::daily}, Row{R"("")", MonitorScheduleKind::daily},
          Row{R"("hourly")", MonitorScheduleKind::hourly},
          Row{R"("every_6_hours")", MonitorScheduleKind::everySixHours}}) {
        EXPECT_EQ(CoreJSON::decode<MonitorScheduleKind>(row.json), row.kind) << row.json;
    }
    // The raw lookup returns nothing for the same texts. The fallback therefore belongs to
    // decoding, and code that must notice an unknown kind has to use this lookup.
    EXPECT_FALSE(enumFromRaw<MonitorScheduleKind>("weekly"));
    EXPECT_FALSE(enumFromRaw<MonitorScheduleKind>("Hourly"));
    auto s =
        CoreJSON::decode<MonitorSchedule>(R"({"kind": "weekly", "timezoneIdentifier": "UTC"})");
    EXPECT_EQ(s.kind, MonitorScheduleKind::daily);
    // The unknown text is not kept: a schedule read as "weekly" is written back as "daily".
    EXPECT_NE(CoreJSON::encode(s).find("\"daily\""), std::string::npos);
}

TEST(MonitorScheduleKind, ListsCasesInOrder) {
    std::vector<std::string_view> raws;
    // The order of the cases is part of what is checked, so a new case must be added at its place
    // in this list as well.
    for (auto k : allCases<MonitorScheduleKind>()) raws.push_back(rawValue(k));
    EXPECT_EQ(raws, (std::vector<std::string_view>{"hourly", "every_3_hours", "every_6_hours",
                                                   "twice_daily", "daily", "manual"}));
}

TEST(MonitorSchedule, RejectsMalformedDocuments) {
    // The fallback to daily covers text only. A number or null as the kind still fails, and so do
    // a missing time zone and an hour given as a string.
    for (const char* text :
         {R"({"kind": 3, "timezoneIdentifier": "UTC"})",
          R"({"kind": null, "timezoneIdentifier": "UTC"})", R"({"kind": "daily"})",
          R"({"kind": "daily", "timezoneIdentifier": "UTC", "hour": "9"})"}) {
        EXPECT_THROW(CoreJSON::decode<MonitorSchedule>(text), json::DecodeError) << text;
    }
    // The failure inside the nested schedule must reach the caller of the outer decode and not
    // leave a monitor with a default schedule.
    EXPECT_THROW(CoreJSON::decode<Monitor>(monitorWith("schedule", R"({"kind": 1,
        "timezoneIdentifier": "UTC"})")),
                 json::DecodeError);
}

TEST(MonitorSchedule, KeepsValuesAndAbsenceAsGiven) {
    auto s = CoreJSON::decode<MonitorSchedule>(
        R"({"kind": "daily", "timezoneIdentifier": "UTC", "hour": null, "minute": -5})");
    // A null hour reads as absent. The minute of -5 comes through unchanged, so decoding does no
    // range check and users of the value can't assume 0 to 59.
    EXPECT_FALSE(s.hour);
    EXPECT_EQ(s.minute, -5);
    EXPECT_EQ(testing::topLevelKeys(MonitorSchedule{MonitorScheduleKind::manual, "UTC"}),
              (Keys{"kind", "timezoneIdentifier"}));
    // An unset flag and an explicit false are different values, so comparing two schedules tells
    // "not chosen" from "switched off".
    MonitorSchedule unset{MonitorScheduleKind::daily, "UTC"};
    MonitorSchedule off = unset;
    off.adaptive = false;
    EXPECT_NE(unset, off);
}

TEST(MonitorFilters, RequiresTweetTypeAndWordListWithoutFallback) {
    // In turn: no word list, a tweet type in the wrong case, an unknown tweet type, a number among
    // the words, and a count given as a string.
    for (const char* text :
         {R"({"tweetType": "all"})", R"({"tweetType": "All", "excludeWords": []})",
          R"({"tweetType": "reposts", "excludeWords": []})",
          R"({"tweetType": "all", "excludeWords": [1]})",
          R"({"tweetType": "all", "excludeWords": [], "minLikes": "3"})"}) {
        EXPECT_THROW(CoreJSON::decode<MonitorFilters>(text), json::DecodeError) << text;
    }
    auto f = CoreJSON::decode<MonitorFilters>(
        R"({"tweetType": "all", "excludeWords": [], "minLikes": null, "minReposts": -2})");
    EXPECT_FALSE(f.minLikes);
    EXPECT_EQ(f.minReposts, -2);
    // The word list is written even when empty, because decoding requires it. Without it, an
    // encoded filter could not be read back.
    EXPECT_EQ(testing::topLevelKeys(MonitorFilters{.tweetType = TweetType::all}),
              (Keys{"excludeWords", "tweetType"}));
    EXPECT_NE(CoreJSON::encode(f).find("\"excludeWords\": []"), std::string::npos);
}

TEST(TweetType, ListsCasesInOrder) {
    std::vector<std::string_view> raws;
    for (auto t : allCases<TweetType>()) raws.push_back(rawValue(t));
    EXPECT_EQ(raws, (std::vector<std::string_view>{"original", "with_replies", "all"}));
}

TEST(MonitorEmailDelivery, LabelsAndEmailFlag) {
    struct Row {
        MonitorEmailDelivery delivery;
        std::string_view raw, label;
        bool emails;
    };
    std::vector<Row> rows{{MonitorEmailDelivery::digest, "digest", "Daily digest", true},
                          {MonitorEmailDelivery::instant, "instant", "Instant alert", true},
                          {MonitorEmailDelivery::off, "off", "Don't email", false}};
    auto cases = allCases<MonitorEmailDelivery>();
    // The loop below indexes both lists with one counter, so the test must stop here if their
    // sizes differ.
    ASSERT_EQ(cases.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(cases[i], rows[i].delivery);
        EXPECT_EQ(rawValue(rows[i].delivery), rows[i].raw);
        EXPECT_EQ(label(rows[i].delivery), rows[i].label);
        EXPECT_EQ(emails(rows[i].delivery), rows[i].emails);
    }
    // Unlike the schedule kind, delivery has no fallback: "weekly" and the wrongly cased "Off"
    // both throw.
    EXPECT_THROW(CoreJSON::decode<MonitorEmailDelivery>(R"("weekly")"), json::DecodeError);
    EXPECT_THROW(CoreJSON::decode<MonitorEmailDelivery>(R"("Off")"), json::DecodeError);
}

TEST(MonitorDraftBreadth, LabelsMapBothWaysExactly) {
    std::vector<std::string_view> raws, labels;
    for (auto b : allCases<MonitorDraftBreadth>()) {
        raws.push_back(rawValue(b));
        labels.push_back(displayLabel(b));
        // Goes from case to label and back, which also proves that no two cases share a label.
        EXPECT_EQ(breadthFromSegmentLabel(displayLabel(b)), b);
    }
    EXPECT_EQ(raws, (std::vector<std::string_view>{"tight", "balanced", "broad"}));
    EXPECT_EQ(labels, (std::vector<std::string_view>{"Tight", "Balanced", "Broad"}));
    // The lookup takes display labels only, without trimming or changing case, so even the raw
    // value "tight" finds nothing.
    for (const char* text : {"tight", "BROAD", "Balanced ", ""})
        EXPECT_FALSE(breadthFromSegmentLabel(text)) << text;
    EXPECT_THROW(CoreJSON::decode<MonitorDraftBreadth>(R"("Balanced")"), json::DecodeError);
    EXPECT_EQ(CoreJSON::decode<MonitorDraftBreadth>(R"("balanced")"),
              MonitorDraftBreadth::balanced);
}

// Missing and null both give 1 and a number is kept, but the string "2" is an error and is neither
// converted nor replaced by the default.
TEST(Monitor, RevisionDefaultsToOneOnlyWhenMissingOrNull) {
    auto m = CoreJSON::decode<Monitor>(kMonitorJSON);
    EXPECT_EQ(m.revision, 1);
    // The default is written out: revision appears among the keys although the document had none.
    EXPECT_EQ(testing::topLevelKeys(m), (Keys{"createdAt", "filters", "find", "id", "live", "name",
                                              "notify", "revision", "schedule", "updatedAt"}));
    EXPECT_EQ(CoreJSON::decode<Monitor>(monitorWith("revision", "null")).revision, 1);
    EXPECT_EQ(CoreJSON::decode<Monitor>(monitorWith("revision", "4")).revision, 4);
    EXPECT_THROW(CoreJSON::decode<Monitor>(monitorWith("revision", R"("2")")), json::DecodeError);
}

TEST(Monitor, RequiredKeysHaveNoDefault) {
    // Each required key is tried twice, once removed and once null, since null must not pass as a
    // value here the way it does for revision.
    for (const char* key : {"id", "name", "find", "filters", "schedule", "notify", "live",
                            "createdAt", "updatedAt"}) {
        EXPECT_THROW(CoreJSON::decode<Monitor>(monitorWithout(key)), json::DecodeError) << key;
        EXPECT_THROW(CoreJSON::decode<Monitor>(monitorWith(key, "null")), json::DecodeError) << key;
    }
    EXPECT_THROW(CoreJSON::decode<Monitor>(monitorWith("filters", R"({"tweetType": "all"})")),
                 json::DecodeError);
    EXPECT_THROW(CoreJSON::decode<Monitor>(monitorWith("emailDelivery", R"("weekly")")),
                 json::DecodeError);
    // An unknown kind still falls back to daily inside a whole monitor, while the unknown email
    // delivery just above fails the decode.
    EXPECT_EQ(CoreJSON::decode<Monitor>(monitorWith("schedule", R"({"kind": "weekly",
        "timezoneIdentifier": "UTC"})"))
                  .schedule.kind,
              MonitorScheduleKind::daily);
}

TEST(Monitor, EffectiveDeliveryAndBreadth) {
    auto m = CoreJSON::decode<Monitor>(kMonitorJSON);
    // The document sets neither member, so these are the defaults. Values set below must win over
    // them.
    EXPECT_EQ(m.effectiveEmailDelivery(), MonitorEmailDelivery::digest);
    EXPECT_EQ(m.effectiveBreadth(), MonitorDraftBreadth::balanced);
    m.emailDelivery = MonitorEmailDelivery::off;
    m.breadth = MonitorDraftBreadth::tight;
    EXPECT_EQ(m.effectiveEmailDelivery(), MonitorEmailDelivery::off);
    EXPECT_EQ(m.effectiveBreadth(), MonitorDraftBreadth::tight);
}

TEST(Monitor, EmptySliceListStaysPresent) {
    auto m = CoreJSON::decode<Monitor>(monitorWith("pendingHarvestSlices", "[]"));
    // Must stop the test if the list is absent, because the next line dereferences it.
    ASSERT_TRUE(m.pendingHarvestSlices);
    EXPECT_TRUE(m.pendingHarvestSlices->empty());
    EXPECT_NE(CoreJSON::encode(m).find("\"pendingHarvestSlices\": []"), std::string::npos);
    // An empty list and no list are kept apart: "[]" decodes to a present, empty list, and a
    // missing key to none.
    EXPECT_FALSE(CoreJSON::decode<Monitor>(kMonitorJSON).pendingHarvestSlices);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
