// A store that has read the database catches up with another store's writes by reading only the
// rows they moved, and says what moved since a revision.

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"
#include "tests/support/HelperProcess.h"

namespace quarry {

// GoogleTest finds this printer through the namespace of its argument, so it stands outside the
// unnamed namespace below. It makes a failed comparison list the differing row ids.
void PrintTo(const LeadStoreChanges& c, std::ostream* os) {
    auto list = [&](const char* name, const std::set<std::string>& ids) {
        *os << " " << name << "{";
        for (const auto& id : ids) *os << id << ",";
        *os << "}";
    };
    *os << c.since << "->" << c.revision;
    list("monitors", c.monitors);
    list("runs", c.runs);
    list("caughtPosts", c.caughtPosts);
    list("leads", c.leads);
    list("accounts", c.accounts);
    list("clientMutations", c.clientMutations);
}

namespace {
namespace QUARRY_UNIT {

using testing::at;
using testing::makeMonitor;
using testing::makePost;
namespace fs = std::filesystem;

// Value initialization gives the fields not set here defined values, so runs compare equal after
// being stored and read back.
MonitorRun makeRun(const std::string& id, const std::string& monitorId, Timestamp startedAt) {
    MonitorRun run{};
    run.id = id;
    run.monitorId = monitorId;
    run.startedAt = startedAt;
    return run;
}

// Builds the entry form taken by the batch calls, with a strong match and no optional details, so
// the table below can vary the post alone.
CaughtPostUpsert catchOf(const TweetData& post) {
    return CaughtPostUpsert{post, {"roaster"}, MatchStrength::strong, "asks", std::nullopt, {}};
}

// The request filters nothing out: hidden and seen posts are included, and the limit of 100 lies
// far above the handful of posts in these tests. A row missed while catching up therefore shows in
// the feed.
MonitorFeedRequest everything() {
    return MonitorFeedRequest{.monitorId = std::nullopt,
                              .match = MonitorFeedMatch::all,
                              .sort = MonitorFeedSort::newest,
                              .unseenOnly = false,
                              .includeHidden = true,
                              .limit = 100,
                              .cursor = std::nullopt,
                              .allPosts = true,
                              .includeFullPosts = true};
}

// Every read the screens make, as one value.
struct Reads {
    std::vector<Monitor> monitors;
    std::vector<MonitorRun> runs;
    std::vector<CaughtPost> caughtPosts;
    MonitorFeedResult feed;
    MonitorUnseenCountsResult unseen;
    std::vector<HarvestedLead> leads;
    std::vector<LeadAccount> accounts;
    // Absent records are kept as empty entries, so a record that wrongly appears or vanishes is
    // noticed.
    std::vector<std::optional<MonitorClientMutationRecord>> clientMutations;
    std::int64_t revision = 0;
    // The default comparison takes in each field, the revision too. A read added to this struct is
    // compared without further work once readAll fills it.
    bool operator==(const Reads&) const = default;
};

// These are separate calls with nothing holding them to one moment. The result is fit for
// comparing only while no other store is writing.
Reads readAll(LeadStore& store) {
    Reads r;
    r.monitors = store.monitors();
    r.runs = store.runs();
    r.caughtPosts = store.caughtPosts(std::nullopt, MonitorFeedMatch::all, true, false,
                                      MonitorFeedSort::newest, std::nullopt);
    r.feed = store.feed(everything());
    r.unseen = store.unseenCounts(MonitorFeedMatch::all);
    r.leads = store.allLeads();
    r.accounts = store.accounts();
    // One id comes from the seed and the other is written by the mutation table, so both the kept
    // and the new record are watched.
    for (const char* id : {"cm-1", "cm-2"})
        r.clientMutations.push_back(store.clientMutationRecord(id));
    r.revision = store.revision();
    return r;
}

// A store just opened has no earlier knowledge to build on, so its reads serve as the reference
// for one that caught up row by row.
Reads freshReads(const fs::path& root) {
    LeadStore fresh(root, {}, {});
    return readAll(fresh);
}

// Two monitors, runs, four caught posts (one starred into a lead, one hidden), an account's
// tags and a client mutation record.
void seed(const fs::path& root) {
    // The store lives only within this function, so the tests begin with what is on disk. A failed
    // assertion returns from here but does not stop the calling test.
    LeadStore store(root, {}, {});
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m1", "Roasters", at(0))).ok());
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m2", "Cafes", at(1))).ok());
    ASSERT_TRUE(store.saveRun(makeRun("r1", "m1", at(10))).ok());
    ASSERT_TRUE(store.saveClientMutation("cm-1", {"m1", "fp", at(2)}).ok());
    for (auto [id, handle] : {std::pair{"101", "alice"}, {"102", "bob"}, {"103", "carol"}})
        ASSERT_TRUE(store
                        .upsertCaughtPost("m1", makePost(id, handle), {"roaster"},
                                          MatchStrength::strong, "asks", std::nullopt, at(20))
                        .persisted());
    // The one post of the second monitor lets the deletion of m1 show that posts caught elsewhere
    // do not move.
    ASSERT_TRUE(store
                    .upsertCaughtPost("m2", makePost("104", "dave"), {"cafe"}, MatchStrength::weak,
                                      std::nullopt, std::nullopt, at(21))
                    .persisted());
    ASSERT_TRUE(store.setStarred("101", at(30)).ok());
    // Post 103 starts out hidden, which the count of 31 revisions in the two-process test relies
    // on.
    ASSERT_TRUE(store.setHidden("103", true).ok());
    ASSERT_TRUE(store.setAccountTags("bob", {"Warm"}).ok());
}

// Pairs one write with the rows it must report as moved, no more and no fewer. The write takes the
// store as argument because each test opens its own.
struct Mutation {
    const char* name;
    std::function<void(LeadStore&)> run;
    LeadStoreChanges moved;
};

void PrintTo(const Mutation& m, std::ostream* os) {
    *os << m.name;
}

LeadStoreChanges moved(std::set<std::string> monitors, std::set<std::string> runs,
                       std::set<std::string> caughtPosts, std::set<std::string> leads = {},
                       std::set<std::string> accounts = {},
                       std::set<std::string> clientMutations = {}) {
    // The two revisions stay at 0 here, as they depend on the state of the database; the test
    // fills them in before comparing.
    return LeadStoreChanges{0,
                            0,
                            std::move(monitors),
                            std::move(runs),
                            std::move(caughtPosts),
                            std::move(leads),
                            std::move(accounts),
                            std::move(clientMutations)};
}

// The list is a local static, so it is built on first use, when the parameterized tests ask for
// it, and does not depend on the order in which globals are set up.
const std::vector<Mutation>& mutations() {
    static const std::vector<Mutation> all = {
        {"saveMonitor", [](LeadStore& s) { ASSERT_TRUE(s.saveMonitor(makeMonitor("m3")).ok()); },
         moved({"m3"}, {}, {})},
        {"saveRun", [](LeadStore& s) { ASSERT_TRUE(s.saveRun(makeRun("r2", "m2", at(40))).ok()); },
         moved({}, {"r2"}, {})},
        {"saveClientMutation",
         [](LeadStore& s) {
             ASSERT_TRUE(s.saveClientMutation("cm-2", {"m2", "fp2", at(41)}).ok());
         },
         moved({}, {}, {}, {}, {}, {"cm-2"})},
        // The monitor goes, and the posts it caught forget it; the other monitor's post stays.
        {"deleteMonitor", [](LeadStore& s) { ASSERT_TRUE(s.deleteMonitor("m1").value()); },
         moved({"m1"}, {}, {"101", "102", "103"})},
        {"updateMonitor",
         [](LeadStore& s) {
             // The callback edits the monitor in place and returns true to have the change stored.
             ASSERT_TRUE(s.updateMonitor("m2", [](Monitor& m) {
                              m.name = "Coffee shops";
                              return true;
                          }).value());
         },
         moved({"m2"}, {}, {})},
        {"upsertCaughtPost (new post)",
         [](LeadStore& s) {
             ASSERT_TRUE(s.upsertCaughtPost("m2", makePost("105", "erin"), {"x"},
                                            MatchStrength::strong, "r", std::nullopt, at(50))
                             .persisted());
         },
         moved({}, {}, {"105"})},
        // A new handle for a known post's author is remembered on the account.
        {"upsertCaughtPost (renamed author)",
         [](LeadStore& s) {
             // The post now carries the handle "robert" while the account id is held at "bob", so
             // the author is still the same account. The moved row is therefore "bob", and no
             // account "robert" is expected.
             TweetData renamed = makePost("102", "robert");
             renamed.accountId = "bob";
             ASSERT_TRUE(s.upsertCaughtPost("m2", renamed, {"x"}, MatchStrength::strong, "r",
                                            std::nullopt, at(51))
                             .persisted());
         },
         moved({}, {}, {"102"}, {}, {"bob"})},
        {"upsertCaughtPosts",
         [](LeadStore& s) {
             // The batch mixes a new post with a known one, 104. Both must be reported, and the
             // batch as a whole must count a single revision.
             auto results = s.upsertCaughtPosts(
                 "m2", {catchOf(makePost("106", "fay")), catchOf(makePost("104", "dave"))}, at(52));
             for (const auto& r : results) ASSERT_TRUE(r.persisted());
         },
         moved({}, {}, {"104", "106"})},
        {"recordRun",
         [](LeadStore& s) {
             MonitorRun run = makeRun("r3", "m2", at(60));
             // The callback changes the run and the monitor in the same call that stores the post,
             // so three kinds of rows have to move under one revision.
             auto result = s.recordRun("m2", {catchOf(makePost("107", "gus"))}, at(60), run,
                                       [](const auto&, Monitor* m, MonitorRun& r) {
                                           r.newPosts = 1;
                                           m->lastHarvestedAt = at(61);
                                           return true;
                                       });
             ASSERT_TRUE(result.ok());
         },
         moved({"m2"}, {"r3"}, {"107"})},
        {"markSeen",
         [](LeadStore& s) {
             // The id "absent" belongs to no post. It does not fail the call and must not turn up
             // among the moved rows.
             ASSERT_TRUE(s.markSeen({"101", "104", "absent"}).ok());
         },
         moved({}, {}, {"101", "104"})},
        {"setStarred (new lead)",
         [](LeadStore& s) { ASSERT_TRUE(s.setStarred("102", at(70)).value()); },
         moved({}, {}, {"102"}, {"102"})},
        // The post is starred already: only its lead moves.
        {"setStarred (again)",
         [](LeadStore& s) { ASSERT_TRUE(s.setStarred("101", at(71)).value()); },
         moved({}, {}, {}, {"101"})},
        {"setHidden", [](LeadStore& s) { ASSERT_TRUE(s.setHidden("104", true).value()); },
         moved({}, {}, {"104"})},
        {"archive", [](LeadStore& s) { ASSERT_TRUE(s.archive("101", "done", at(72)).value()); },
         moved({}, {}, {}, {"101"})},
        {"unarchive", [](LeadStore& s) { ASSERT_TRUE(s.unarchive("101", at(73)).value()); },
         moved({}, {}, {}, {"101"})},
        {"setLeadTags",
         [](LeadStore& s) {
             ASSERT_TRUE(s.setLeadTags("101", {"Hot", "b2b"}, at(74)).value());
         },
         moved({}, {}, {}, {"101"})},
        {"setAccountTags",
         [](LeadStore& s) { ASSERT_TRUE(s.setAccountTags("@Alice", {"Later"}).value()); },
         moved({}, {}, {}, {}, {"alice"})},
        {"setAccountNote",
         [](LeadStore& s) { ASSERT_TRUE(s.setAccountNote("bob", "Met at the fair").value()); },
         moved({}, {}, {}, {}, {"bob"})},
    };
    return all;
}

class LeadStoreCatchUpMutation : public testing::StoreTest,
                                 public ::testing::WithParamInterface<Mutation> {};

TEST_P(LeadStoreCatchUpMutation, AReaderCatchesUpWithoutDecodingAndKnowsWhatMoved) {
    seed(root);
    // The reader has to read before the write, for without a state to start from it would decode
    // the whole database and there would be nothing to catch up with.
    LeadStore reader(root, {}, {});
    const Reads before = readAll(reader);
    ASSERT_EQ(reader.fullDecodes(), 1);

    LeadStore writer(root, {}, {});
    GetParam().run(writer);
    // Whatever a mutation touches, it advances the revision by exactly one, so other stores see it
    // whole or not at all.
    ASSERT_EQ(writer.revision(), before.revision + 1);

    const Reads after = readAll(reader);
    // A count still at one shows that the new state came from the moved rows. Comparing with a
    // fresh store then shows that those rows were enough.
    EXPECT_EQ(reader.fullDecodes(), 1);
    EXPECT_EQ(after, freshReads(root));
    EXPECT_NE(after, before);
    LeadStoreChanges expected = GetParam().moved;
    expected.since = before.revision;
    expected.revision = before.revision + 1;
    EXPECT_EQ(reader.changesSince(before.revision), expected);
    // The writer knows its own write the same way.
    EXPECT_EQ(writer.changesSince(before.revision), expected);
    // Asking from the current revision gives an answer with empty sets, which differs from no
    // answer at all, the sign that the changes are unknown.
    EXPECT_EQ(reader.changesSince(after.revision),
              (LeadStoreChanges{after.revision, after.revision}));
}

INSTANTIATE_TEST_SUITE_P(EveryMutation, LeadStoreCatchUpMutation, ::testing::ValuesIn(mutations()),
                         [](const auto& info) {
                             std::string name;
                             // Test names may not contain spaces or brackets, so "setStarred
                             // (again)" becomes setStarredagain. Names in the table must stay
                             // distinct after this. The cast is there because isalnum is undefined
                             // for negative values.
                             for (char c : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

class LeadStoreCatchUp : public testing::StoreTest {};

TEST_F(LeadStoreCatchUp, SeveralWritesOfSeveralStoresAreCaughtUpWithAtOnce) {
    seed(root);
    LeadStore reader(root, {}, {});
    const std::int64_t start = reader.revision();
    LeadStore first(root, {}, {}), second(root, {}, {});
    // Two writers take turns here, and with the reader's own run and the final deletion this makes
    // five writes, hence start + 5 below.
    ASSERT_TRUE(first.saveMonitor(makeMonitor("m3")).ok());
    ASSERT_TRUE(second.setStarred("102", at(80)).value());
    ASSERT_TRUE(first.setLeadTags("102", {"warm"}, at(81)).value());
    // The reader's own write in between keeps its knowledge whole.
    EXPECT_EQ(reader.monitors().size(), 3u);
    ASSERT_TRUE(reader.saveRun(makeRun("r9", "m3", at(82))).ok());
    ASSERT_TRUE(second.deleteMonitor("m2").value());

    EXPECT_EQ(readAll(reader), freshReads(root));
    EXPECT_EQ(reader.fullDecodes(), 1);
    EXPECT_EQ(reader.revision(), start + 5);
    // The sets are the union over the five revisions. Post 104 is listed because deleting m2 made
    // it forget its monitor, and 102 counts once though it was starred and then tagged.
    EXPECT_EQ(reader.changesSince(start),
              (LeadStoreChanges{start, start + 5, {"m2", "m3"}, {"r9"}, {"102", "104"}, {"102"}}));
    // From start + 3 only the fourth and fifth writes remain, the reader's run and the deletion,
    // so m3 and post 102 drop out.
    EXPECT_EQ(reader.changesSince(start + 3),
              (LeadStoreChanges{start + 3, start + 5, {"m2"}, {"r9"}, {"104"}}));
    // A revision the store never reached, and one before it first read the file.
    EXPECT_EQ(reader.changesSince(start + 6), std::nullopt);
    // The reader first read the file at the starting revision and cannot say what moved before it.
    // It answers with nothing rather than with empty sets, which would claim that no row had
    // changed.
    EXPECT_EQ(reader.changesSince(start - 1), std::nullopt);
    EXPECT_EQ(reader.changesSince(-1), std::nullopt);
}

TEST_F(LeadStoreCatchUp, ConstructingReadsNothingUntilTheFirstUse) {
    seed(root);
    // Held by pointer so that the store can be closed before its file is overwritten further down.
    auto store =
        std::make_unique<LeadStore>(root, LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier{});
    EXPECT_EQ(store->fullDecodes(), 0);
    // Built on this thread, first read on another.
    std::thread([&] { EXPECT_EQ(store->loadState(), MonitorStoreLoadState::loaded); }).join();
    EXPECT_EQ(store->fullDecodes(), 1);
    EXPECT_EQ(store->monitors().size(), 2u);
    EXPECT_EQ(store->fullDecodes(), 1);

    // A damaged file is only met when used, and then as before.
    store.reset();
    // The file is replaced by 4096 zero bytes, which is no readable database. Constructing the
    // next store must still succeed, and the failure shows on first use.
    testing::writeBytes(databaseFile(), std::string(4096, '\0'));
    LeadStore damaged(root, {}, {});
    EXPECT_EQ(damaged.fullDecodes(), 0);
    EXPECT_EQ(damaged.loadState(), MonitorStoreLoadState::decodeFailed);
    EXPECT_EQ(damaged.changesSince(0), std::nullopt);
    // Even from its own revision a store that read nothing gives no answer, so a caller cannot
    // take the damage for a quiet period.
    EXPECT_EQ(damaged.changesSince(damaged.revision()), std::nullopt);
}

TEST_F(LeadStoreCatchUp, AnEditByAnotherProgramIsReadWhole) {
    seed(root);
    LeadStore reader(root, {}, {});
    const std::int64_t start = reader.revision();
    ASSERT_GT(start, 2);
    // Another program's change counts no revision: nothing says which rows it moved.
    ASSERT_EQ(testing::runSQL(databaseFile(), "DELETE FROM monitors WHERE key = 'm2'"), "");
    EXPECT_EQ(readAll(reader), freshReads(root));
    EXPECT_EQ(reader.monitors().size(), 1u);
    // The second decode is the price of an edit without recorded rows. The revision is unchanged,
    // so comparing revisions alone would have missed the edit.
    EXPECT_EQ(reader.fullDecodes(), 2);
    EXPECT_EQ(reader.revision(), start);

    // This build's next write is followed row by row again.
    LeadStore writer(root, {}, {});
    ASSERT_TRUE(writer.saveMonitor(makeMonitor("m4")).ok());
    EXPECT_EQ(readAll(reader), freshReads(root));
    EXPECT_EQ(reader.fullDecodes(), 2);
    // After the whole read the store knows its ground again: the next write is fetched as a row
    // and reported as m4 alone.
    EXPECT_EQ(reader.changesSince(start), (LeadStoreChanges{start, start + 1, {"m4"}}));
}

TEST_F(LeadStoreCatchUp, TheDatabaseKeepsWhatTheLastRevisionsMovedWithinItsBound) {
    seed(root);
    LeadStore farBehind(root, {}, {});
    readAll(farBehind);
    LeadStore writer(root, {}, {});
    // The total exceeds what the database keeps by six. The store that reads before these writes
    // falls out of the range, while the one opened ten writes from the end stays inside it.
    const int writes = static_cast<int>(LeadStoreDatabase::keptRevisions) + 6;
    for (int k = 0; k < writes - 10; ++k)
        ASSERT_TRUE(writer.saveMonitor(makeMonitor("b" + std::to_string(k))).ok());
    LeadStore near(root, {}, {});
    readAll(near);
    for (int k = writes - 10; k < writes; ++k)
        ASSERT_TRUE(writer.saveMonitor(makeMonitor("b" + std::to_string(k))).ok());

    EXPECT_EQ(readAll(near), freshReads(root));
    // Ten missed revisions are still on record, so no second decode is needed here.
    EXPECT_EQ(near.fullDecodes(), 1);
    EXPECT_EQ(readAll(farBehind), freshReads(root));
    // Some of the revisions missed here are no longer on record, so the rows they moved are
    // unknown. The store falls back to reading everything, and still has to arrive at the same
    // state.
    EXPECT_EQ(farBehind.fullDecodes(), 2);
}

TEST_F(LeadStoreCatchUp, AStoreRemembersABoundedNumberOfRevisions) {
    LeadStore store(root, {}, {});
    // The database starts empty, so 300 saves lead to revision 300. Saving one monitor again and
    // again keeps the expected set to a single id.
    for (int k = 0; k < 300; ++k)
        ASSERT_TRUE(store.saveMonitor(makeMonitor("m", "v" + std::to_string(k))).ok());
    // The store remembers its last 256 revisions: 300 - 256 = 44 can still be answered, and 43
    // cannot.
    EXPECT_EQ(store.changesSince(300 - 256), (LeadStoreChanges{44, 300, {"m"}}));
    EXPECT_EQ(store.changesSince(300 - 257), std::nullopt);
}

// Stars, hides and tags posts of its own share of the seed in another process.
QY_TEST_HELPER(catchUpWriter) {
    // Takes the database root and a post id. Each step that fails ends the process with a code of
    // its own, from 2 to 5, so the parent's report tells which call it was.
    LeadStore store(args.at(0), {}, {});
    const std::string post = args.at(1);
    // Times, tags and notes differ from round to round, so these writes change their rows again
    // each time.
    for (int round = 0; round < 4; ++round) {
        if (!store.setStarred(post, at(100 + round)).value()) return 2;
        if (!store.setLeadTags(post, {"t" + std::to_string(round)}, at(100 + round)).value())
            return 3;
        // Hides in rounds 0 and 2 and shows again in rounds 1 and 3. The call also succeeds when
        // the post is already in that state, as 103 is in round 0, but then no revision is
        // counted.
        if (!store.setHidden(post, round % 2 == 0).value()) return 4;
        // Each post has its own account, so the two processes compete for the database but do not
        // write the same rows.
        if (!store.setAccountNote(post == "102" ? "bob" : "carol", "round " + std::to_string(round))
                 .value())
            return 5;
    }
    return 0;
}

TEST_F(LeadStoreCatchUp, WritesOfTwoOtherProcessesAreCaughtUpWith) {
    seed(root);
    LeadStore reader(root, {}, {});
    // Taken before the children start; the reader then stays idle until they are done and has to
    // catch up with all their writes in one go.
    const std::int64_t start = reader.revision();
    std::vector<Subprocess> children;
    for (const char* post : {"102", "103"}) {
        // Both children are started before either is waited for, so that their writes can overlap.
        auto spawned = Subprocess::spawn(testing::helper("catchUpWriter", {root.string(), post}));
        ASSERT_TRUE(spawned.ok());
        children.push_back(std::move(spawned.value()));
    }
    // Reading all along, catching up or decoding as the moment allows.
    LeadStore watcher(root, {}, {});
    for (auto& child : children) {
        // Each child gets a minute. If it runs out, the exit stays empty and the comparison below
        // fails, so the loop itself does not wait forever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::optional<Subprocess::Exit> exit;
        while (!exit && std::chrono::steady_clock::now() < deadline) {
            // The result is dropped, because writes may land between the single reads. What counts
            // is that reading amid the writes leaves the watcher able to end in the right state.
            readAll(watcher);
            // The short wait also paces the loop, with a round of reads about every five
            // milliseconds.
            exit = child.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        }
        EXPECT_EQ(exit, (Subprocess::Exit{0, std::nullopt}));
    }
    // Both children have been waited for by now, so on a passing run the database is at rest and
    // one reference serves both stores.
    const Reads fresh = freshReads(root);
    EXPECT_EQ(readAll(watcher), fresh);
    EXPECT_EQ(readAll(reader), fresh);
    EXPECT_EQ(reader.fullDecodes(), 1);
    // Four writes a round for each post, less the first hiding of the post hidden already.
    EXPECT_EQ(reader.revision(), start + 31);
    EXPECT_EQ(reader.changesSince(start),
              (LeadStoreChanges{
                  start, start + 31, {}, {}, {"102", "103"}, {"102", "103"}, {"bob", "carol"}}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
