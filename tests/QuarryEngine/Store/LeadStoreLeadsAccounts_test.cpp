/*
 * Drives the lead and account side of the store against files on disk and reads the results back.
 * Most tests seed posts by catching them, often through star, while one writes a payload before
 * opening the store so that leads exist with no caught post behind them. The account checks show
 * one record put together from caught posts, leads and the notes and tags set on the account,
 * which is why a change to a lead appears at the next account read. The failure tests seed first
 * and then block the lock or set the hook code, since seeding needs working writes.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"

#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::at;
using testing::makePost;

class LeadStoreLeads : public testing::StoreTest {
protected:
    // Catches the post under monitor m1 and then stars it, in that order, because starring refers
    // to the post by id. With no authorId the account key comes from the handle. caughtAt feeds
    // the account's surfaced times and starredAt the lead's, so tests can set them apart. A failed
    // ASSERT here returns from this helper only; the calling test carries on.
    void star(LeadStore& store, const std::string& id, const std::string& handle,
              std::optional<Timestamp> postedAt, Timestamp starredAt,
              std::optional<std::string> authorId = std::nullopt, Timestamp caughtAt = at(0)) {
        TweetData post = makePost(id, handle, postedAt);
        post.accountId = authorId;
        ASSERT_TRUE(store
                        .upsertCaughtPost("m1", post, {}, MatchStrength::strong, std::nullopt,
                                          std::nullopt, caughtAt)
                        .persisted());
        ASSERT_TRUE(store.setStarred(id, starredAt).value());
    }
};

std::vector<std::string> postIdsOf(const std::vector<CaughtPost>& posts) {
    std::vector<std::string> out;
    for (const auto& p : posts) out.push_back(p.id);
    return out;
}

std::vector<std::string> leadIds(const std::vector<HarvestedLead>& leads) {
    std::vector<std::string> out;
    for (const auto& l : leads) out.push_back(l.id);
    return out;
}

TEST_F(LeadStoreLeads, ArchiveUnarchiveAndTags) {
    auto store = open();
    star(*store, "1", "Shop", at(0), at(100));
    // The id is normalized before the lookup and the note is trimmed before it is kept.
    auto archived = store->archive(" 1\n", " \n moved on \n", at(200));
    ASSERT_TRUE(archived.value());
    EXPECT_EQ(archived.value()->archivedAt, at(200));
    EXPECT_EQ(archived.value()->archiveNote, "moved on");
    EXPECT_EQ(archived.value()->updatedAt, at(200));

    // Archiving an archived lead keeps the first archive time, 200, and a blank or absent note
    // leaves the earlier one standing. Only updatedAt moves, to 300.
    auto again = store->archive("1", "   ", at(300));
    ASSERT_TRUE(again.value());
    EXPECT_EQ(again.value()->archivedAt, at(200));
    EXPECT_EQ(again.value()->archiveNote, "moved on");
    EXPECT_EQ(again.value()->updatedAt, at(300));
    EXPECT_EQ(store->archive("1", std::nullopt, at(301)).value()->archiveNote, "moved on");

    // A post address works as the id because it normalizes to "1". Unarchiving clears the note
    // together with the time.
    auto active = store->unarchive("https://x.com/shop/status/1", at(400));
    ASSERT_TRUE(active.value());
    EXPECT_EQ(active.value()->archivedAt, std::nullopt);
    EXPECT_EQ(active.value()->archiveNote, std::nullopt);
    // The lead is already active here, yet the call still succeeds and moves updatedAt.
    EXPECT_EQ(store->unarchive("1", at(500)).value()->updatedAt, at(500));

    auto tagged = store->setLeadTags(
        "1", {"Hot Lead", "hot-lead", "HOT_LEAD", "!!!", "Caf\u00E9", " B2B / SaaS "}, at(600));
    ASSERT_TRUE(tagged.value());
    EXPECT_EQ(tagged.value()->tags,
              (std::vector<std::string>{"hot-lead", "caf\u00E9", "b2b-saas"}));
    EXPECT_TRUE(store->setLeadTags("1", {"---"}, at(700)).value()->tags.empty());

    // An unknown id is not an error: the result is ok but holds no value. All three calls run
    // while the list is built, before the first check, and comparing the stored text shows that
    // none of them changed the file.
    const auto before = storedText();
    for (auto result : {store->archive("nope", "n", at(1)), store->unarchive("nope", at(1)),
                        store->setLeadTags("nope", {"a"}, at(1))}) {
        ASSERT_TRUE(result.ok());
        EXPECT_FALSE(result.value());
    }
    EXPECT_EQ(storedText(), before);
    EXPECT_EQ(store->consumeLastWriteFailure(), std::nullopt);
    EXPECT_EQ(store->allLeads().size(), 1u);
}

TEST_F(LeadStoreLeads, LeadMutationReportsLockFailure) {
    auto store = open();
    star(*store, "1", "Shop", at(0), at(100));
    // A directory at the lock's path cannot be opened for writing as a file, so taking the lock
    // fails. The existing file has to go first, or the directory could not be created.
    std::filesystem::remove(lockFile());
    std::filesystem::create_directories(lockFile());
    auto result = store->archive("1", "n", at(1));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, "STORAGE_LOCK_FAILED");
    // The same failure is also kept for callers that ask afterwards, and the lead in memory stays
    // unarchived.
    EXPECT_EQ(store->consumeLastWriteFailure(), result.failure());
    EXPECT_FALSE(store->lead("1")->archivedAt);
}

TEST_F(LeadStoreLeads, NewestPostFirst) {
    auto store = open();
    star(*store, "9", "Shop", at(50), at(1));
    star(*store, "10", "Shop", at(50), at(1));
    star(*store, "11", "Shop", std::nullopt, at(60)); // placed by its star time
    star(*store, "12", "Shop", at(70), at(1));
    // Post time decides, newest first: 12 at 70, then 11, which has no post time and uses its star
    // time of 60. Posts 10 and 9 tie at 50, and 10 comes first.
    EXPECT_EQ(leadIds(store->leads("@SHOP")), (std::vector<std::string>{"12", "11", "10", "9"}));
    EXPECT_EQ(store->leads(" shop "), store->leads("shop"));
}

TEST_F(LeadStoreLeads, AccountMaterialisation) {
    auto store = open();
    star(*store, "1", "OldName", at(0), at(500), "U7", at(10));
    TweetData later = makePost("2", "NewName", at(5));
    // "U7" and "u7" normalize to one key, so both posts belong to one account despite their
    // different handles. The later catch, at 20, supplies the current handle and display name.
    later.accountId = "u7";
    later.displayName = "New Co";
    ASSERT_TRUE(store
                    ->upsertCaughtPost("m2", later, {}, MatchStrength::weak, std::nullopt,
                                       std::nullopt, at(20))
                    .persisted());
    // Hiding a post does not take it out of the account: post 2 is still listed below, and its
    // monitor m2 still counts.
    ASSERT_TRUE(store->setHidden("2", true).value());

    auto account = store->account("u7");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->handle, "NewName");
    // Prior handles are held in normalized form, while the current handle keeps the case it was
    // caught with.
    EXPECT_EQ(account->priorHandles, (std::vector<std::string>{"oldname"}));
    EXPECT_EQ(account->displayName, "New Co");
    EXPECT_EQ(account->firstSurfacedAt, at(10));
    EXPECT_EQ(account->lastSurfacedAt, at(20));
    EXPECT_EQ(account->caughtPostIds, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(account->starredPostIds, (std::vector<std::string>{"1"}));
    EXPECT_TRUE(account->archivedLeadIds.empty());
    EXPECT_EQ(account->matchedMonitorIds, (std::vector<std::string>{"m1", "m2"}));
    // An account is found by its id, its current handle or a prior handle, whatever the case, the
    // @ or the spaces around it.
    for (const char* name : {"U7", "@newname", "NEWNAME", "oldname", " @OldName "})
        EXPECT_EQ(store->account(name), account) << name;
    EXPECT_EQ(postIdsOf(store->posts("newname")), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(store->posts().size(), 2u);
    EXPECT_TRUE(store->posts("nobody").empty());
    EXPECT_FALSE(store->account("nobody"));

    // Archiving moves the id from the starred list to the archived one. The account read earlier
    // is a copy, so it has to be fetched again.
    ASSERT_TRUE(store->archive("1", std::nullopt, at(600)).value());
    account = store->account("u7");
    EXPECT_TRUE(account->starredPostIds.empty());
    EXPECT_EQ(account->archivedLeadIds, (std::vector<std::string>{"1"}));
}

TEST_F(LeadStoreLeads, AccountKnownByOverlayOrLeadsOnly) {
    auto store = open();
    // A note on a name with no posts or leads is enough to make an account, whose id and handle
    // are both the normalized name.
    auto noted = store->setAccountNote("@Ghost", "  likes espresso \n");
    ASSERT_TRUE(noted.value());
    EXPECT_EQ(noted.value()->id, "ghost");
    EXPECT_EQ(noted.value()->handle, "ghost");
    EXPECT_EQ(noted.value()->notes, "likes espresso");
    EXPECT_FALSE(noted.value()->displayName);
    EXPECT_FALSE(noted.value()->lastSurfacedAt);
    EXPECT_TRUE(noted.value()->caughtPostIds.empty());

    auto tagged = store->setAccountTags("ghost", {"VIP", "vip"});
    ASSERT_TRUE(tagged.value());
    EXPECT_EQ(tagged.value()->tags, (std::vector<std::string>{"vip"}));
    EXPECT_EQ(tagged.value()->notes, "likes espresso") << "tags keep the note";
    // A blank note clears the stored one but leaves the tags, which are set separately.
    auto cleared = store->setAccountNote("ghost", "   ");
    EXPECT_EQ(cleared.value()->notes, std::nullopt);
    EXPECT_EQ(cleared.value()->tags, (std::vector<std::string>{"vip"}));
    EXPECT_EQ(store->setAccountNote("ghost", std::nullopt).value()->notes, std::nullopt);

    star(*store, "1", "Shop", at(0), at(500));
    auto accounts = store->accounts();
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].id, "shop");
    EXPECT_EQ(accounts[1].id, "ghost") << "no surfaced time sorts last";
}

TEST_F(LeadStoreLeads, AccountsOrderByLastSurfacedThenIdAsText) {
    auto store = open();
    // Accounts 9 and 10 both surfaced at 100, and "10" sorts before "9" because ids compare as
    // text, not as numbers.
    star(*store, "1", "9", at(0), at(1), std::nullopt, at(100));
    star(*store, "2", "10", at(0), at(1), std::nullopt, at(100));
    star(*store, "3", "later", at(0), at(1), std::nullopt, at(200));
    std::vector<std::string> ids;
    for (const auto& a : store->accounts()) ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"later", "10", "9"}));
}

// The store file written as another process would leave it.
void writePayload(const std::filesystem::path& file, const LeadStorePayload& payload) {
    testing::writeBytes(file, CoreJSON::encode(payload));
}

HarvestedLead makeLead(const std::string& id, const std::string& account, const std::string& handle,
                       Timestamp starredAt, Timestamp updatedAt) {
    // With no post time the lead is ordered by starredAt. The display name is built from the
    // handle, so a test can tell which lead an account took its details from.
    TweetData post = makePost(id, handle, std::nullopt);
    post.displayName = handle + " Co";
    return HarvestedLead{.id = id,
                         .postId = id,
                         .accountId = account,
                         .monitorIds = {"m9"},
                         .sourcePost = post,
                         .starredAt = starredAt,
                         .tags = {},
                         .createdAt = starredAt,
                         .updatedAt = updatedAt};
}

TEST_F(LeadStoreLeads, AccountKnownByLeadsOnly) {
    LeadStorePayload payload;
    // Lead 1 has the newest update (300) and lead 2 the newest star (80), so the checks below can
    // tell which time each field follows. Lead 3 has an empty handle, which must not show up among
    // the prior handles.
    payload.leads["1"] = makeLead("1", "solo", "Early", at(50), at(300));
    payload.leads["2"] = makeLead("2", "solo", "Later", at(80), at(200));
    payload.leads["3"] = makeLead("3", "solo", "", at(60), at(100));
    payload.leads["3"].archivedAt = at(70);
    writePayload(storeFile(), payload);
    auto store = open();
    auto account = store->account("@SOLO");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->handle, "Early") << "the latest lead is chosen by its update time";
    EXPECT_EQ(account->displayName, "Early Co");
    EXPECT_EQ(account->priorHandles, (std::vector<std::string>{"later"}));
    EXPECT_FALSE(account->firstSurfacedAt);
    // With no caught posts this comes from the star times 50, 80 and 60, not from the newest
    // update of 300.
    EXPECT_EQ(account->lastSurfacedAt, at(80));
    EXPECT_TRUE(account->caughtPostIds.empty());
    EXPECT_EQ(account->starredPostIds, (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(account->archivedLeadIds, (std::vector<std::string>{"3"}));
    EXPECT_EQ(account->matchedMonitorIds, (std::vector<std::string>{"m9"}));
    EXPECT_EQ(store->account("later"), account) << "found by a handle seen on its leads";
    // Unlike starredPostIds, this list includes the archived lead: star times 80, 60 and 50 give
    // 2, 3, 1.
    EXPECT_EQ(leadIds(store->leads("solo")), (std::vector<std::string>{"2", "3", "1"}));
}

TEST_F(LeadStoreLeads, AccountNamesResolve) {
    auto store = open();
    // Catching an id again with another handle updates that post, which is how these cases rename
    // an account. Nothing is starred, so no leads arise.
    auto catchAs = [&](const std::string& id, const std::string& handle,
                       std::optional<std::string> author, Timestamp when) {
        TweetData post = makePost(id, handle);
        post.accountId = author;
        ASSERT_TRUE(store
                        ->upsertCaughtPost("m1", post, {}, MatchStrength::weak, std::nullopt,
                                           std::nullopt, when)
                        .persisted());
    };
    // Without an author id this account's key is "bob", the same text that becomes a prior handle
    // of u1 once post 2 is caught again as Alice.
    catchAs("1", "bob", std::nullopt, at(1));
    catchAs("2", "Bob", "U1", at(2));
    catchAs("2", "Alice", "U1", at(3)); // u1 used to be bob
    catchAs("3", "Old", "U2", at(4));
    catchAs("3", "New", "U2", at(5));
    catchAs("3", "Old", "U2", at(6)); // back to its old handle

    EXPECT_EQ(store->account("bob")->id, "bob") << "an account key wins over a prior handle";
    EXPECT_EQ(store->account("@ALICE")->id, "u1");
    auto u2 = store->account("u2");
    ASSERT_TRUE(u2);
    EXPECT_EQ(u2->handle, "Old");
    EXPECT_EQ(u2->priorHandles, (std::vector<std::string>{"new", "old"}))
        << "a stored prior handle stays listed when it is the current one again";

    // Writing through a prior handle reaches u2 instead of starting a new account called "new";
    // the count of three further down confirms it.
    auto tagged = store->setAccountTags("new", {"VIP"});
    ASSERT_TRUE(tagged.value());
    EXPECT_EQ(tagged.value()->id, "u2");
    EXPECT_EQ(tagged.value()->priorHandles, u2->priorHandles) << "tags keep the prior handles";
    EXPECT_EQ(store->setAccountNote("u2", "n").value()->tags, (std::vector<std::string>{"vip"}));

    auto all = store->accounts();
    ASSERT_EQ(all.size(), 3u);
    std::size_t leads = 0;
    for (const auto& a : all) leads += a.starredPostIds.size() + a.archivedLeadIds.size();
    EXPECT_EQ(leads, 0u);
}

TEST_F(LeadStoreLeads, AccountWritesReportTheirFailure) {
    auto store = open();
    star(*store, "1", "Shop", at(0), at(100));
    std::filesystem::remove(lockFile());
    std::filesystem::create_directories(lockFile());
    auto locked = store->setAccountNote("shop", "n");
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error().code, "STORAGE_LOCK_FAILED");
    EXPECT_EQ(store->account("shop")->notes, std::nullopt);
    // With the directory gone the lock can be taken again, so the next failure comes from the hook
    // and not from the lock.
    std::filesystem::remove(lockFile());

    hookCode = "STORAGE_BACKUP_FAILED";
    auto refused = store->setAccountTags("shop", {"a"});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "STORAGE_BACKUP_FAILED");
    EXPECT_TRUE(store->account("shop")->tags.empty()) << "the change is not kept";
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
