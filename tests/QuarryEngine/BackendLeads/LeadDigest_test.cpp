/*
 * Checks which caught posts a lead digest lists, under which monitor and in what order, and how
 * lead triage scores them. The digest cases share one seeded store and differ only in the request,
 * which a helper reduces to monitor ids and post ids while it checks the totals. The triage case
 * seeds its own store, since its scores depend on seen marks and logged contacts as well as on
 * catches. Times are offsets from one fixed now, so the results do not depend on the clock.
 */
#include <gtest/gtest.h>

#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace testing;

// The now of every request here, in seconds since the epoch.
constexpr std::int64_t N = 100000000;

// Three monitors, created in the order digest (no stored delivery), instant, off. Each catches
// strong posts at known times; the digest one also a weak and a hidden post.
class LeadDigestTest : public ::testing::Test {
protected:
    // Post times and catch times are made to disagree: 13 has the newest post of the three listed
    // under md but was caught first, 25 hours back. The cases can thus tell the order, which goes
    // by post time, from the window, which goes by catch time.
    void SetUp() override {
        LeadStore& s = *f.leadStore;
        savedMonitor(s, "md", "Daily", std::nullopt, 10);
        savedMonitor(s, "mi", "Instant", MonitorEmailDelivery::instant, 20);
        savedMonitor(s, "mo", "Quiet", MonitorEmailDelivery::off, 30);
        catchPost(s, "md", {"11", "a", "one", N - 300}, MatchStrength::strong, N - 3600);
        catchPost(s, "md", {"12", "b", "two", N - 200}, MatchStrength::strong, N - 7200);
        catchPost(s, "md", {"13", "c", "three", N - 100}, MatchStrength::strong, N - 90000);
        catchPost(s, "md", {"14", "d", "weak", N - 50}, MatchStrength::weak, N - 60);
        catchPost(s, "md", {"15", "e", "hidden", N - 40}, MatchStrength::strong, N - 60);
        // 15 is strong and caught a minute ago, so only the hidden mark can keep it out of the
        // sections.
        ASSERT_TRUE(s.setHidden("15", true).ok());
        catchPost(s, "mi", {"21", "f", "instant", N - 500}, MatchStrength::strong, N - 7200);
        catchPost(s, "mo", {"31", "g", "quiet", N - 500}, MatchStrength::strong, N - 60);
    }
    // Runs the request at N and returns each section as its monitor's id with its post ids, in the
    // order given. The checks on the total, the success flag and the time are made here, so every
    // case gets them.
    std::vector<std::pair<std::string, std::vector<std::string>>>
    sections(const LeadDigestRequest& r) {
        auto digest = f.backend().leads().leadDigest(r, sinceEpoch(N));
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        std::int64_t total = 0;
        for (const auto& s : digest.sections) {
            std::vector<std::string> ids;
            for (const auto& l : s.leads) ids.push_back(l.postId);
            total += static_cast<std::int64_t>(ids.size());
            out.emplace_back(s.monitorId, std::move(ids));
        }
        EXPECT_EQ(digest.totalLeads, total);
        EXPECT_TRUE(digest.success);
        EXPECT_EQ(digest.generatedAt, sinceEpoch(N));
        return out;
    }
    BackendFixture f;
};

// Monitors with no lines give no section: with since at N - 3600 only 11, caught at that very
// second, is left, and mi is absent rather than empty.
TEST_F(LeadDigestTest, SectionsPerMonitorAndDeliveryMode) {
    using Sections = std::vector<std::pair<std::string, std::vector<std::string>>>;
    using Modes = std::vector<MonitorEmailDelivery>;
    struct Case {
        const char* name;
        LeadDigestRequest request;
        Sections expected;
    };
    // Two hours back is N - 7200, the second at which 12 and 21 were caught, so both stay, while
    // 13, caught at N - 90000, falls out. A negative limit lists nothing, and does not mean no
    // limit.
    const std::vector<Case> cases = {
        {"everything but off, newest post first", {}, {{"md", {"13", "12", "11"}}, {"mi", {"21"}}}},
        {"two hours back, the bound included",
         {std::nullopt, 2.0, std::nullopt, std::nullopt},
         {{"md", {"12", "11"}}, {"mi", {"21"}}}},
        {"since wins over hours",
         {sinceEpoch(N - 3600), 100.0, std::nullopt, std::nullopt},
         {{"md", {"11"}}}},
        {"off only when asked",
         {std::nullopt, std::nullopt, Modes{MonitorEmailDelivery::off}, {}},
         {{"mo", {"31"}}}},
        {"no modes, no sections", {std::nullopt, std::nullopt, Modes{}, std::nullopt}, {}},
        {"two per monitor",
         {std::nullopt, std::nullopt, std::nullopt, 2},
         {{"md", {"13", "12"}}, {"mi", {"21"}}}},
        {"negative limit", {std::nullopt, std::nullopt, std::nullopt, -1}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(sections(c.request), c.expected) << c.name;
    // The answer gives back the bound it used: none when the request has none, and hours turned
    // into a time, 2.0 hours giving N - 7200.
    EXPECT_EQ(f.backend().leads().leadDigest({}, sinceEpoch(N)).since, std::nullopt);
    EXPECT_EQ(f.backend().leads().leadDigest({std::nullopt, 2.0, {}, {}}, sinceEpoch(N)).since,
              sinceEpoch(N - 7200));
}

// Both posts have the same post time, so the gap between their scores comes from the match, the
// seen mark, the contact and the catch time.
TEST(LeadTriageGathering, ScoresOfWeakAndStrongCatches) {
    BackendFixture f;
    LeadStore& s = *f.leadStore;
    savedMonitor(s, "m1", "Design");
    // Unseen strong, just caught, never contacted, no voice: 1.0 + 0.12 + 0.15.
    catchPost(s, "m1", {"41", "fresh", "anyone?", N - 10}, MatchStrength::strong, N);
    // Weak, seen, contacted before, caught 20 hours ago: 0.55 - 0.25.
    catchPost(s, "m1", {"42", "known", "maybe", N - 10}, MatchStrength::weak, N - 20 * 3600);
    ASSERT_TRUE(s.markSeen({"42"}).ok());
    // The contact names no post, so it is tied to 42 only by the handle, known.
    ASSERT_TRUE(f.contactStore
                    ->log(Contact{"c",
                                  "known",
                                  std::nullopt,
                                  ContactSource::manual,
                                  {},
                                  {},
                                  {},
                                  sinceEpoch(N - 99999),
                                  true})
                    .ok());
    // Hidden posts never reach the ranking.
    catchPost(s, "m1", {"43", "gone", "hidden", N - 10}, MatchStrength::strong, N);
    // 43 is as strong and as fresh as 41, so it would show among the recommendations if hiding did
    // not remove it.
    ASSERT_TRUE(s.setHidden("43", true).ok());

    auto r = f.backend().leads().leadTriage({std::nullopt, 5}, sinceEpoch(N));
    ASSERT_EQ(r.recommendations.size(), 2u);
    EXPECT_EQ(r.recommendations[0].postId, "41");
    // Compared as doubles within a few units in the last place, because the sum of such fractions
    // need not be exactly 1.27.
    EXPECT_DOUBLE_EQ(r.recommendations[0].score, 1.27);
    EXPECT_EQ(r.recommendations[1].postId, "42");
    EXPECT_DOUBLE_EQ(r.recommendations[1].score, 0.3);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
