/*
 * Runs the LeadService calls that change leads and accounts, then checks both the result they
 * return and what the store holds afterwards. The fixture starts with active leads split between
 * two accounts and one archived lead of a third, so a test can tell a bulk change that reached too
 * much from one that reached too little. Two tests make saving fail, one at the lock and one
 * partway through a batch, to fix what a caller is told about the part already done. The last
 * tests cover lookups and the account list, which read the same seeded data.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::leadmutationtests {
namespace {
namespace QUARRY_UNIT {

using namespace testing;

constexpr std::int64_t N = 100000000;

// Keeps the order of the result, so comparisons also check the order in which leads were changed.
std::vector<std::string> idsOf(const std::vector<HarvestedLead>& leads) {
    std::vector<std::string> out;
    for (const auto& l : leads) out.push_back(l.id);
    return out;
}

// Sorted because the tests care which accounts are reported, not in what order. The vector is
// taken by value and the caller's result stays as it was.
std::vector<std::string> accountIdsOf(std::vector<LeadAccount> accounts) {
    std::vector<std::string> out;
    for (const auto& a : accounts) out.push_back(a.id);
    std::sort(out.begin(), out.end());
    return out;
}

// Twelve active leads of two accounts, and one archived lead whose text says "acme".
class LeadMutationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        LeadStore& s = *f.leadStore;
        savedMonitor(s, "m1", "Design");
        // Ids run from 500 to 511, and the parity of i picks the account, so odd and even hold six
        // leads each. Post times fall as ids rise while star times rise with them.
        for (int i = 0; i < 12; ++i)
            seedLead(s, "m1",
                     {std::to_string(500 + i), i % 2 ? "odd" : "even", "needs widgets", N - i},
                     N - 100 + i);
        seedLead(s, "m1", {"600", "old", "acme widgets", N - 50}, N - 20);
        // The only lead of the account old, so that account exists without any active lead.
        ASSERT_TRUE(s.archive("600", {}, sinceEpoch(N - 10)).ok());
    }
    BackendFixture f;
};

TEST_F(LeadMutationsTest, ArchiveByIdsAndByFilter) {
    auto backend = f.backend();
    // A post URL stands for its id: surrounding spaces and the query part are dropped, which
    // leaves 500. The note is trimmed as well.
    auto byUrl =
        backend.leads().leadArchive(std::vector<std::string>{" https://x.com/even/status/500?s=1 "},
                                    std::nullopt, "  not now  ", sinceEpoch(N));
    ASSERT_TRUE(byUrl.success);
    EXPECT_EQ(byUrl.archivedLeadIds, std::vector<std::string>{"500"});
    EXPECT_EQ(byUrl.leads.at(0).archiveNote, "not now");
    EXPECT_EQ(accountIdsOf(byUrl.accounts), std::vector<std::string>{"even"});

    // Again, later: the archive time stays, a new note replaces the old one.
    auto again = backend.leads().leadArchive(std::vector<std::string>{"500"}, std::nullopt, "gone",
                                             sinceEpoch(N + 5));
    EXPECT_EQ(again.leads.at(0).archivedAt, sinceEpoch(N));
    EXPECT_EQ(again.leads.at(0).archiveNote, "gone");

    // A filter asking for archived leads with a page of 5 still archives every active match.
    auto filter = inboxFilter();
    filter.state = LeadInboxState::archived;
    filter.limit = 5;
    filter.cursor = "3";
    // An empty id list next to a filter means the filter decides. Of the twelve active leads 500
    // is already archived, so 11 remain, more than the page of 5 and regardless of the cursor.
    auto bulk = backend.leads().leadArchive(std::vector<std::string>{}, filter, std::nullopt,
                                            sinceEpoch(N + 10));
    ASSERT_TRUE(bulk.success);
    EXPECT_EQ(bulk.archivedLeadIds.size(), 11u);
    EXPECT_EQ(accountIdsOf(bulk.accounts), (std::vector<std::string>{"even", "odd"}));
    EXPECT_EQ(backend.leads().leadInbox(inboxFilter(), sinceEpoch(N)).counts.active, 0);

    // No ids and no filter: nothing to do, and that is a success.
    auto none =
        backend.leads().leadArchive(std::nullopt, std::nullopt, std::nullopt, sinceEpoch(N));
    EXPECT_EQ(none, (LeadMutationResult{true, {}, {}, {}, std::nullopt}));
}

TEST_F(LeadMutationsTest, ASearchLetsArchivedMatchesThrough) {
    auto filter = inboxFilter();
    // Only the text of 600 contains the word, and that lead is archived. The default state would
    // hide it, but a search looks at both states.
    filter.query = "ACME";
    // The three spellings all normalise to hot-lead, and the repeats collapse into one tag.
    // Tagging leads reports no accounts.
    auto tagged = f.backend().leads().leadTagsSet(
        std::nullopt, filter, {"Hot Lead!!", "hot lead", "HOT-LEAD"}, sinceEpoch(N));
    ASSERT_TRUE(tagged.success);
    EXPECT_EQ(idsOf(tagged.leads), std::vector<std::string>{"600"});
    EXPECT_EQ(tagged.leads.at(0).tags, std::vector<std::string>{"hot-lead"});
    EXPECT_TRUE(tagged.accounts.empty());

    // An empty tag list replaces the old tags, so it clears them.
    auto cleared = f.backend().leads().leadTagsSet(std::vector<std::string>{"600"}, std::nullopt,
                                                   {}, sinceEpoch(N));
    EXPECT_TRUE(cleared.leads.at(0).tags.empty());
}

TEST_F(LeadMutationsTest, UnarchiveSkipsUnknownIds) {
    // The unknown id neither fails the call nor appears in the result. The list of archived ids
    // stays empty because nothing was archived.
    auto r = f.backend().leads().leadUnarchive({"600", "nope"}, sinceEpoch(N));
    ASSERT_TRUE(r.success);
    EXPECT_EQ(idsOf(r.leads), std::vector<std::string>{"600"});
    EXPECT_FALSE(r.leads.at(0).archivedAt);
    EXPECT_TRUE(r.archivedLeadIds.empty());
    EXPECT_EQ(accountIdsOf(r.accounts), std::vector<std::string>{"old"});
}

TEST_F(LeadMutationsTest, AFailedSaveStopsTheBulkChange) {
    // A folder where the lock file should be: no write can take the lock.
    std::filesystem::remove(f.leadStore->fileLockPath());
    std::filesystem::create_directories(f.leadStore->fileLockPath());
    // Two ids, so that the test shows the first failure ends the batch: no lead is returned and
    // 502 is still active.
    auto r = f.backend().leads().leadArchive(std::vector<std::string>{"501", "502"}, std::nullopt,
                                             std::nullopt, sinceEpoch(N));
    EXPECT_FALSE(r.success);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "STORAGE_LOCK_FAILED");
    EXPECT_TRUE(r.leads.empty());
    EXPECT_TRUE(f.leadStore->lead("502")->active());

    // A change to an account fails with the same code and returns no account, so a caller cannot
    // mistake the old record for a saved one.
    auto account = f.backend().leads().leadAccountNote("odd", "note");
    EXPECT_FALSE(account.success);
    EXPECT_EQ(account.error->code, "STORAGE_LOCK_FAILED");
    EXPECT_FALSE(account.account);
}

TEST_F(LeadMutationsTest, TheThirdOfFiveSavesFailsAndTheFirstTwoStay) {
    int rewrites = 0;
    // Replaces the store after SetUp has saved its leads, so the counter starts at this test's
    // first write. The hook runs before a rewrite, and a returned code makes that rewrite fail.
    f.configuration.leadStore = std::make_shared<LeadStore>(
        f.home.root(),
        [&]() -> std::optional<std::string> {
            if (++rewrites == 3) return "STORAGE_BACKUP_FAILED";
            return std::nullopt;
        },
        LeadStore::ChangeNotifier([] {}));
    // Each lead is saved on its own, so 501 and 502 are on disk when the third rewrite, for 503,
    // is refused. 504 and 505 are then not tried, and there is no rollback.
    auto r =
        f.backend().leads().leadArchive(std::vector<std::string>{"501", "502", "503", "504", "505"},
                                        std::nullopt, std::nullopt, sinceEpoch(N));
    EXPECT_FALSE(r.success);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "STORAGE_BACKUP_FAILED");
    // A failed result still lists what was done, so the caller can see which leads changed before
    // the error.
    EXPECT_EQ(idsOf(r.leads), (std::vector<std::string>{"501", "502"}));
    EXPECT_EQ(r.archivedLeadIds, (std::vector<std::string>{"501", "502"}));
    EXPECT_EQ(accountIdsOf(r.accounts), (std::vector<std::string>{"even", "odd"}));
    // A new store over the same folder shows what was really saved and not just what the other
    // store holds in memory.
    LeadStore reread(f.home.root(), {}, LeadStore::ChangeNotifier([] {}));
    EXPECT_FALSE(reread.lead("502")->active());
    for (const auto* id : {"503", "504", "505"}) EXPECT_TRUE(reread.lead(id)->active()) << id;
}

TEST_F(LeadMutationsTest, AccountTagsAndNote) {
    auto backend = f.backend();
    // The handle may carry an at sign and capitals, and two spellings of one tag are stored once,
    // as key-account.
    auto tags = backend.leads().leadAccountTagsSet("@ODD", {"Key Account", "key account"});
    ASSERT_TRUE(tags.success);
    EXPECT_EQ(tags.account->tags, std::vector<std::string>{"key-account"});

    auto note = backend.leads().leadAccountNote("odd", "  call in May ");
    EXPECT_EQ(note.account->notes, "call in May");
    // A note of spaces alone is empty after trimming, and an empty note removes the stored one.
    auto cleared = backend.leads().leadAccountNote("odd", "   ");
    ASSERT_TRUE(cleared.success);
    EXPECT_FALSE(cleared.account->notes);
}

// Tags are single lines and notes plain text (line breaks allowed): a control character is
// refused before anything is written, on every mutation that takes one.
TEST_F(LeadMutationsTest, TagsAndNotesWithControlCharactersAreRefusedAndChangeNothing) {
    auto backend = f.backend();
    // Taken before the refused calls and compared as a whole afterwards, so a change to any field
    // of the lead that takes part in the comparison is noticed.
    const auto before = f.leadStore->lead("600");
    const std::string escape = "x \x1b]0;owned\x07";
    // The calls run while the list is built, and all are made before the first check. In the tag
    // call one good tag stands beside a bad one, and the good one must not be kept either.
    const std::vector<std::optional<ErrorEnvelope>> refusals{
        backend.leads()
            .leadTagsSet(std::vector<std::string>{"600"}, std::nullopt, {"ok", "a\nb"},
                         sinceEpoch(N))
            .error,
        backend.leads()
            .leadArchive(std::vector<std::string>{"600"}, std::nullopt, escape, sinceEpoch(N))
            .error,
        backend.leads().leadAccountTagsSet("odd", {escape}).error,
        backend.leads().leadAccountNote("odd", "call \x1b[2J").error,
        backend.leads().leadReplyRecord("600", escape, sinceEpoch(N)).error,
    };
    for (const auto& error : refusals) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, "LEAD_TEXT_INVALID") << error->message;
    }
    EXPECT_EQ(f.leadStore->lead("600"), before);
    EXPECT_FALSE(f.leadStore->account("odd")->notes);
    // The reply was refused before it was logged, so the account of the lead has no contact.
    EXPECT_TRUE(f.contactStore->history(before->accountId).contacts.empty());
    // A note of several lines is plain text.
    auto note = backend.leads().leadAccountNote("odd", "call in May\n\tthen again in June");
    ASSERT_TRUE(note.success);
    EXPECT_EQ(note.account->notes, "call in May\n\tthen again in June");
}

TEST_F(LeadMutationsTest, RecordedReplyLeavesTheLeadAlone) {
    auto backend = f.backend();
    auto before = f.leadStore->lead("600");
    // A reply is stored as a contact in the contact store. The lead in the result and the one in
    // the store must both equal the copy taken before.
    auto r = backend.leads().leadReplyRecord("600", "dm'd them", sinceEpoch(N));
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.lead, before);
    EXPECT_EQ(r.contact->source, ContactSource::manual);
    EXPECT_EQ(r.contact->note, "dm'd them");
    EXPECT_FALSE(r.contact->move);
    EXPECT_TRUE(r.reply->postReplied);
    EXPECT_EQ(f.leadStore->lead("600"), before);

    // Recording a second reply to the same lead adds a contact with an id of its own and does not
    // overwrite the first.
    auto second = backend.leads().leadReplyRecord("600", std::nullopt, sinceEpoch(N + 1));
    EXPECT_NE(second.contact->id, r.contact->id);

    auto missing = backend.leads().leadReplyRecord("777", std::nullopt, sinceEpoch(N));
    EXPECT_EQ(missing.error->code, "LEAD_NOT_FOUND");
    EXPECT_EQ(missing.error->message, "Lead not found: 777");
}

TEST_F(LeadMutationsTest, LookupsOfLeadsAndAccounts) {
    auto backend = f.backend();
    // Caught but not starred, so it belongs to the account odd without being a lead.
    catchPost(*f.leadStore, "m1", {"700", "odd", "just a caught post", N - 5});
    // 501 is also a lead of odd. Archiving it leaves that account with five active leads and one
    // archived, which the counts below rely on.
    ASSERT_TRUE(f.leadStore->archive("501", {}, sinceEpoch(N)).ok());

    auto byUrl = backend.leads().leadGet("https://x.com/odd/status/503", sinceEpoch(N));
    ASSERT_TRUE(byUrl);
    EXPECT_EQ(byUrl->lead.id, "503");
    EXPECT_EQ(byUrl->sourceCaughtPost->id, "503");
    EXPECT_EQ(byUrl->starredPosts.size(), 6u); // every lead of the account, archived included
    // Only 700 appears here: posts of the account that are leads are listed under starredPosts and
    // not repeated.
    ASSERT_EQ(byUrl->otherCaughtPosts.size(), 1u);
    EXPECT_EQ(byUrl->otherCaughtPosts[0].caughtPost.id, "700");
    EXPECT_EQ(byUrl->otherCaughtPosts[0].sourceMonitorNames, std::vector<std::string>{"Design"});
    EXPECT_EQ(byUrl->monitorNames, (std::map<std::string, std::string>{{"m1", "Design"}}));
    const auto missingLead = backend.leads().leadGet("404", sinceEpoch(N));
    ASSERT_FALSE(missingLead.ok());
    EXPECT_EQ(missingLead.error().code, "LEAD_NOT_FOUND");
    EXPECT_EQ(missingLead.error().message, "Lead not found: 404");

    // Recorded before the account is read, so the loop can compare the reply state of the account
    // with that of its lead.
    ASSERT_TRUE(backend.leads().leadReplyRecord("503", {}, sinceEpoch(N)).success);
    for (const std::string key : {"odd", "ODD", "@odd"}) {
        auto account = backend.leads().leadAccountGet(key, sinceEpoch(N));
        ASSERT_TRUE(account) << key;
        EXPECT_EQ(account->activeLeads.size(), 5u);
        EXPECT_EQ(account->archivedLeads.size(), 1u);
        // Account level: no post counts, while the replied lead's own entry does.
        EXPECT_FALSE(account->reply.postReplied);
        EXPECT_EQ(account->reply.accountContactCount, 1);
        // Starts as false, so the test also fails if 503 is missing from the active leads.
        bool sawReplied = false;
        for (const auto& entry : account->activeLeads)
            if (entry.lead.id == "503") sawReplied = entry.reply.postReplied;
        EXPECT_TRUE(sawReplied);
    }
    const auto stranger = backend.leads().leadAccountGet("stranger", sinceEpoch(N));
    ASSERT_FALSE(stranger.ok());
    EXPECT_EQ(stranger.error().code, "LEAD_ACCOUNT_NOT_FOUND");
}

// Sorted by handle, unfiltered, and with a limit of 10, which is more than the four accounts the
// list test uses, so nothing is cut off unless a case sets a smaller page.
LeadAccountListFilter accountFilter() {
    return LeadAccountListFilter{
        std::nullopt, std::nullopt, LeadReplyFilter::all, LeadAccountSort::handle,
        10,           std::nullopt};
}

std::vector<std::string> handlesOf(const LeadAccountListResult& r) {
    std::vector<std::string> out;
    for (const auto& row : r.accounts) out.push_back(row.account.id);
    return out;
}

TEST_F(LeadMutationsTest, AccountListFiltersSortsAndPages) {
    auto backend = f.backend();
    // A caught post is enough to make an account, so bob is listed without having a lead. The
    // handle is given with a capital to show that the id is lower-cased.
    catchPost(*f.leadStore, "m1", {"800", "Bob", "no lead yet", N - 5}, MatchStrength::strong,
              3000);
    ASSERT_TRUE(backend.leads().leadAccountTagsSet("even", {"Hot Lead!"}).success);
    ASSERT_TRUE(backend.leads().leadReplyRecord("501", {}, sinceEpoch(N)).success);

    struct Case {
        const char* name;
        std::function<void(LeadAccountListFilter&)> set;
        std::vector<std::string> expected;
    };
    // By handle the list is bob, even, odd, old. bob has no lead and old has only an archived one,
    // so both count as without active leads. For last replied, odd comes first with the one
    // recorded reply, and the accounts without a reply follow by handle. The page case skips one
    // account and takes the next two, even and odd.
    const std::vector<Case> cases = {
        {"by handle, lower-cased", [](auto&) {}, {"bob", "even", "odd", "old"}},
        {"tag", [](auto& q) { q.tag = "HOT lead"; }, {"even"}},
        // A tag that keeps nothing names no tag: no account has it.
        {"tag of punctuation", [](auto& q) { q.tag = "?!"; }, {}},
        {"with active leads", [](auto& q) { q.hasActiveLeads = true; }, {"even", "odd"}},
        {"without active leads", [](auto& q) { q.hasActiveLeads = false; }, {"bob", "old"}},
        {"replied", [](auto& q) { q.reply = LeadReplyFilter::replied; }, {"odd"}},
        {"unreplied",
         [](auto& q) { q.reply = LeadReplyFilter::unreplied; },
         {"bob", "even", "old"}},
        {"last replied",
         [](auto& q) { q.sort = LeadAccountSort::lastReplied; },
         {"odd", "bob", "even", "old"}},
        {"page",
         [](auto& q) {
             q.limit = 2;
             q.cursor = "1";
         },
         {"even", "odd"}},
    };
    for (const auto& c : cases) {
        auto filter = accountFilter();
        c.set(filter);
        EXPECT_EQ(handlesOf(backend.leads().leadAccountList(filter, sinceEpoch(N))), c.expected)
            << c.name;
    }
    auto filter = accountFilter();
    // Four accounts in pages of two: the first page points to offset 2, and the second ends
    // exactly at the last account, so it has no next cursor even though it is full.
    filter.limit = 2;
    EXPECT_EQ(backend.leads().leadAccountList(filter, sinceEpoch(N)).nextCursor, "2");
    filter.cursor = "2";
    EXPECT_EQ(backend.leads().leadAccountList(filter, sinceEpoch(N)).nextCursor, std::nullopt);
    // The cursor is still 2 here. A page of no rows does not move forward, so the same offset
    // comes back.
    filter.limit = 0;
    EXPECT_EQ(backend.leads().leadAccountList(filter, sinceEpoch(N)).nextCursor, "2");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::leadmutationtests
