// A backend whose store has read nothing yet triages from the database's rows, holding only the
// best candidates; its answer must be what ranking the store's whole copy answers, over posts
// that differ on everything the ranking looks at.

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Lead/LeadTriage.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

namespace quarry::triageinplacetests {
namespace {
namespace QUARRY_UNIT {

using namespace testing;

constexpr std::int64_t N = 100000000; // "now" of every read

// One store is seeded on disk and then opened two ways. The copy called loaded decodes everything
// and feeds LeadTriage::rank directly, while a fresh store per request answers through the
// backend. Both must produce the same JSON for each of the ten requests.
TEST(LeadTriageInPlace, RanksWhatTheWholeCopyRanks) {
    BackendFixture f;
    LeadStore& s = *f.leadStore;
    savedMonitor(s, "m1", "Design");
    savedMonitor(s, "m2", "Ops");
    // 360 posts of 37 accounts caught over two days in hourly batches (many tie on the hour),
    // weak and strong, some mentioning the offer, some seen, hidden, starred or archived leads.
    for (int hour = 0; hour < 48; hour += 4) {
        std::vector<CaughtPostUpsert> items;
        // Each batch covers 30 consecutive k: hour 0 takes 0 to 29, hour 4 takes 30 to 59 and hour
        // 44 ends at 359. The division is exact because hour is a multiple of 4.
        for (int k = hour * 30 / 4; k < (hour + 4) * 30 / 4; ++k) {
            // Every fifth text holds the words "widget designer", which are also given to the
            // voice profile further down; the someVoice check depends on that overlap.
            std::string text = k % 5 ? "need help" : "need a widget designer";
            // Post times rise with k while catch times fall with hour, so the two orders disagree:
            // k = 359 is the latest post, yet its batch was caught 44 hours before N.
            items.push_back({tweet({std::to_string(7000 + k), "acct" + std::to_string(k % 37), text,
                                    N - 200000 + k}),
                             {"widgets"},
                             k % 3 ? MatchStrength::strong : MatchStrength::weak,
                             "asks for help",
                             std::nullopt,
                             {}});
        }
        for (const auto& r :
             s.upsertCaughtPosts(hour % 8 ? "m1" : "m2", items, sinceEpoch(N - hour * 3600)))
            ASSERT_TRUE(r.persisted());
    }
    // The steps 7, 29 and 11 make the marks overlap now and then: k = 119 is both seen and hidden,
    // 49 seen and starred, 148 hidden and starred.
    for (int k = 0; k < 360; k += 7) ASSERT_TRUE(s.markSeen({std::to_string(7000 + k)}).ok());
    for (int k = 3; k < 360; k += 29) ASSERT_TRUE(s.setHidden(std::to_string(7000 + k), true).ok());
    for (int k = 5; k < 360; k += 11) {
        const auto id = std::to_string(7000 + k);
        ASSERT_TRUE(s.setStarred(id, sinceEpoch(N - 100)).ok());
        // Half of the leads archived; a lead unstarred again ranks unless archived.
        if (k % 2) ASSERT_TRUE(s.archive(id, std::nullopt, sinceEpoch(N - 50)).ok());
        // For k = 27 all three calls run, for k = 60 both setStarred calls, and for k = 16 the
        // first alone.
        if (k % 3 == 0) ASSERT_TRUE(s.setStarred(id, sinceEpoch(N - 40)).ok());
    }
    for (const char* account : {"acct4", "acct9", "acct30"})
        ASSERT_TRUE(f.contactStore
                        ->log(Contact{"c-" + std::string(account),
                                      account,
                                      std::nullopt,
                                      ContactSource::manual,
                                      {},
                                      {},
                                      {},
                                      sinceEpoch(N - 99999),
                                      true})
                        .ok());
    ASSERT_TRUE(f.voiceStore
                    ->applyBootstrap(VoiceBootstrapGeneration{"Plain.", "widget designer", {}},
                                     "me", sinceEpoch(N))
                    .ok());

    // The whole copy ranked as one list.
    auto loaded = std::make_shared<LeadStore>(f.home.root(), LeadStore::PreRewriteHook{},
                                              LeadStore::ChangeNotifier([] {}));
    // The load has to succeed before wholeCopy is called, since that lambda takes its posts and
    // leads from this copy.
    ASSERT_EQ(loaded->reloadFromDisk(), MonitorStoreLoadState::loaded);
    auto contacts = std::make_shared<ContactStore>(f.home.root());
    auto wholeCopy = [&](const LeadTriageRequest& request) {
        LeadTriage::Input in;
        in.posts = loaded->caughtPosts(std::nullopt, MonitorFeedMatch::all, false, false,
                                       MonitorFeedSort::newest, std::nullopt);
        for (auto& lead : loaded->allLeads()) in.leadsByPostId.emplace(lead.postId, lead);
        in.voiceProfile = f.voiceStore->voice().profile;
        // Looks the account up in the same ContactStore the fresh backends are given, so both
        // sides work from one contact history.
        in.lastContactedAt = [&](const std::string& account) {
            return contacts->history(account).lastContactedAt;
        };
        in.request = request;
        in.now = sinceEpoch(N);
        return LeadTriage::rank(in);
    };

    // With 37 accounts and 360 posts, the second number sits just below, at and just above the
    // account count, and once beyond the post count. The first is absent, positive or negative.
    const std::vector<LeadTriageRequest> requests = {{std::nullopt, 1},  {std::nullopt, 5},
                                                     {std::nullopt, 36}, {std::nullopt, 37},
                                                     {std::nullopt, 38}, {std::nullopt, 1000},
                                                     {24.0, 5},          {10.0, 100},
                                                     {0.5, 3},           {-1.0, 5}};
    // Gathered over all requests, so one answer that shows a rule is enough. Without them the
    // comparison could pass on data that never exercises these rules.
    bool someDuplicates = false, someVoice = false, someContacted = false;
    for (const auto& request : requests) {
        SCOPED_TRACE(CoreJSON::encode(request));
        // A new store for each request: a shared one would carry what an earlier request had read
        // into the next.
        auto store = std::make_shared<LeadStore>(f.home.root(), LeadStore::PreRewriteHook{},
                                                 LeadStore::ChangeNotifier([] {}));
        QuarryBackend fresh(
            QuarryBackendConfiguration{f.home.environment(), store, f.voiceStore, contacts});
        const auto answer = fresh.leads().leadTriage(request, sinceEpoch(N));
        const auto expected = wholeCopy(request);
        ASSERT_EQ(CoreJSON::encode(answer), CoreJSON::encode(expected));
        // The backend works on this same store object, so its counter tells whether answering
        // needed a full decode.
        EXPECT_EQ(store->fullDecodes(), 0);
        someDuplicates |= answer.skippedSummary.duplicateAccount > 0;
        someContacted |= answer.skippedSummary.priorContact > 0;
        for (const auto& rec : answer.recommendations)
            someVoice |= rec.why.find("voice-fit") != std::string::npos;
    }
    EXPECT_TRUE(someDuplicates) << "the table covers every rule";
    EXPECT_TRUE(someVoice);
    EXPECT_TRUE(someContacted);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::triageinplacetests
