/*
 * Creates, updates and deletes monitors through a backend and checks both the returned result and
 * what the store then holds. The bulk is a table: a scenario runs its setup step, then the step
 * under test, against a store of its own, and one loop compares the result with the expected
 * values. Results and stored revisions are compared separately, because a refused change still
 * returns a monitor. The remaining tests cover what the table has no room for: file times on a
 * replay, unknown ids, batches with a dry run, and a store whose lock cannot be taken.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "QuarryCore/Error/NotFound.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::createRequest;
using testing::sinceEpoch;
using testing::updateRequest;

// An id with no stored monitor reads as 0. That cannot be mistaken for a real revision here, since
// a first create is stored at revision 1.
std::int64_t storedRevision(const QuarryBackend& b, const std::string& id) {
    auto m = b.monitors().monitorRecord(id);
    return m ? m->revision : 0;
}

// Takes the request by value, so the shared base request stays unchanged and can be reused with
// another mutation id.
MonitorCreateRequest withMutation(MonitorCreateRequest r, std::string id) {
    r.clientMutationId = std::move(id);
    return r;
}

// Leaving out the expected revision makes the update apply at whatever revision is stored; passing
// one makes it conditional on that revision. The name is set to "Patched" so that a test can tell
// from the stored name whether this update or a later one took effect.
MonitorUpdateRequest patch(std::string id, std::optional<std::string> mutation,
                           std::optional<std::int64_t> expected = {}) {
    MonitorUpdateRequest r = updateRequest(std::move(id));
    r.clientMutationId = std::move(mutation);
    r.expectedRevision = expected;
    r.name = "Patched";
    return r;
}

// One scenario: earlier steps, then the step whose result is checked.
struct Scenario {
    std::string name;
    std::function<void(const QuarryBackend&)> before;
    std::function<MonitorMutationResult(const QuarryBackend&)> last;
    // True for a replay as well: it tells that the change is in the store, not that this call
    // wrote it. The replay column separates the two.
    bool persisted;
    std::optional<bool> created;
    bool replay;
    std::string errorCode; // "" for none
    // Revision on the returned monitor, which can differ from the stored one: a create refused by
    // validation returns revision 1 while nothing is stored, so storeRevision is 0.
    std::int64_t resultRevision;
    std::int64_t storeRevision; // 0: no monitor stored
    // Optional last field: an entry that leaves it out gets an empty function, which the loop
    // tests for before calling.
    std::function<void(const MonitorMutationResult&, const QuarryBackend&)> check = {};
};

TEST(MonitorMutations, ScenarioTable) {
    // Builds a step that creates the request at time 100. The request is captured by value because
    // the step runs later in the loop, after this call's own parameter is gone.
    const auto create = [](MonitorCreateRequest r) {
        return
            [r](const QuarryBackend& b) { return b.monitors().monitorCreate(r, sinceEpoch(100)); };
    };
    const auto base = createRequest("Hiring designers");
    // The id the service derives from the name "Hiring designers". It must follow the name in
    // base, as the update and delete steps find the monitor by it.
    const std::string id = "monitor-hiring-designers";
    // The store of the scenario under way, as its fixture handed it in.
    std::shared_ptr<LeadStore> store;

    // Entries are filled by position: name, setup, step under test, then persisted, created,
    // replay, error code, result revision, stored revision and the optional check. Two
    // neighbouring booleans or revisions swapped would still compile.
    std::vector<Scenario> scenarios{
        {"first create", [](auto&) {}, create(withMutation(base, "c1")), true, true, false, "", 1,
         1,
         [&](const MonitorMutationResult& r, const QuarryBackend&) {
             EXPECT_EQ(r.monitor.createdAt, sinceEpoch(100));
             EXPECT_TRUE(r.monitor.live);
             EXPECT_EQ(r.resolvedCreateRequest, withMutation(base, "c1"));
             // The mutation id is kept in the store itself, which is what lets a later create with
             // "c1" be recognised.
             ASSERT_TRUE(store->clientMutationRecord("c1"));
         }},
        {"replay of an identical create",
         [&](const QuarryBackend& b) {
             b.monitors().monitorCreate(withMutation(base, "c1"), sinceEpoch(100));
         },
         [&](const QuarryBackend& b) {
             // Blanks around the mutation id are trimmed before the lookup, so " c1 " matches the
             // recorded "c1", and the result carries the trimmed form.
             auto r = withMutation(base, " c1 ");
             r.filters.minLikes = 50; // not fingerprinted
             r.schedule.hour = 3;     // not fingerprinted
             return b.monitors().monitorCreate(r, sinceEpoch(200));
         },
         true, false, true, "", 1, 1,
         [](const MonitorMutationResult& r, const QuarryBackend&) {
             EXPECT_EQ(r.clientMutationId, "c1");
             // The second call came at 200, so an update time of 100 shows that the replay left
             // the monitor as the first call made it.
             EXPECT_EQ(r.monitor.updatedAt, sinceEpoch(100));
         }},
        {"create conflict on another payload",
         [&](const QuarryBackend& b) {
             b.monitors().monitorCreate(withMutation(base, "c1"), sinceEpoch(100));
         },
         [&](const QuarryBackend& b) {
             auto r = withMutation(base, "c1");
             // The find text is part of the compared payload, unlike minLikes and the schedule
             // hour in the replay above, so the same mutation id now means a conflict.
             r.find = "another find";
             return b.monitors().monitorCreate(r, sinceEpoch(200));
         },
         false, false, false, "MONITOR_MUTATION_CONFLICT", 1, 1,
         [](const MonitorMutationResult& r, const QuarryBackend&) {
             EXPECT_EQ(r.error->message,
                       "clientMutationId c1 was already used with a different payload.");
             EXPECT_FALSE(r.error->requiresManual);
             EXPECT_FALSE(r.error->retryable);
             EXPECT_FALSE(r.error->agentAction);
         }},
        {"create conflict without a stored monitor shows the placeholder",
         [&](const QuarryBackend& b) {
             // Uses up "c1" on a monitor with another id. The conflicting create then has no
             // stored monitor under its own id, hence a result revision of 1 against a stored
             // revision of 0.
             b.monitors().monitorCreate(withMutation(createRequest("Other"), "c1"),
                                        sinceEpoch(100));
         },
         [&](const QuarryBackend& b) {
             auto r = withMutation(base, "c1");
             r.breadth = MonitorDraftBreadth::broad;
             return b.monitors().monitorCreate(r, sinceEpoch(200));
         },
         false, false, false, "MONITOR_MUTATION_CONFLICT", 1, 0,
         [](const MonitorMutationResult& r, const QuarryBackend&) {
             // The request asked for broad, yet the placeholder leaves breadth empty; the name
             // does come from the request.
             EXPECT_EQ(r.monitor.breadth, std::nullopt);
             EXPECT_EQ(r.monitor.name, "Hiring designers");
         }},
        {"create reusing an update's mutation id conflicts",
         [&](const QuarryBackend& b) {
             b.monitors().monitorCreate(base, sinceEpoch(100));
             // Creates and updates share one set of mutation ids, so "u1" is taken for the create
             // that follows. A failed ASSERT here leaves only this lambda; the loop still goes on
             // to the step under test.
             ASSERT_TRUE(b.monitors().monitorUpdate(patch(id, "u1"), sinceEpoch(150)).ok());
         },
         create(withMutation(base, "u1")), false, false, false, "MONITOR_MUTATION_CONFLICT", 2, 2},
        {"re-create after the recorded monitor was deleted",
         [&](const QuarryBackend& b) {
             b.monitors().monitorCreate(withMutation(base, "c1"), sinceEpoch(100));
             // With the monitor gone, the recorded "c1" no longer counts as a replay: the same
             // create writes a new monitor, starting again at revision 1.
             b.monitors().monitorDelete(id);
         },
         create(withMutation(base, "c1")), true, true, false, "", 1, 1},
        {"create over an existing id replaces it",
         [&](const QuarryBackend& b) {
             auto first = base;
             first.breadth = MonitorDraftBreadth::tight;
             first.emailDelivery = MonitorEmailDelivery::instant;
             b.monitors().monitorCreate(first, sinceEpoch(50));
             auto paused = updateRequest(id);
             paused.live = false;
             ASSERT_TRUE(b.monitors().monitorUpdate(paused, sinceEpoch(60)).ok());
             // Writes the run fields straight to the store, which does not raise the revision:
             // create gives 1, the pause gives 2, this edit stays at 2, and the replacing create
             // gives 3.
             ASSERT_TRUE(store
                             ->updateMonitor(id,
                                             [](Monitor& m) {
                                                 m.lastHarvestedId = "1900000000000000000";
                                                 m.zeroStrongRunStreak = 4;
                                                 return true;
                                             })
                             .ok());
         },
         [&](const QuarryBackend& b) {
             auto again = base;
             again.find = "new find";
             // Left out of the request on purpose, so the delivery setting has to come from the
             // monitor being replaced.
             again.emailDelivery.reset();
             return b.monitors().monitorCreate(again, sinceEpoch(100));
         },
         true, false, false, "", 3, 3,
         [](const MonitorMutationResult& r, const QuarryBackend&) {
             EXPECT_EQ(r.monitor.createdAt, sinceEpoch(50));
             EXPECT_EQ(r.monitor.updatedAt, sinceEpoch(100));
             EXPECT_FALSE(r.monitor.live);
             EXPECT_EQ(r.monitor.emailDelivery, MonitorEmailDelivery::instant);
             EXPECT_EQ(r.monitor.breadth, MonitorDraftBreadth::tight);
             // Run progress is dropped on replacement, while the creation time, the paused state
             // and the settings the request leaves out are carried over.
             EXPECT_EQ(r.monitor.lastHarvestedId, std::nullopt);
             EXPECT_EQ(r.monitor.zeroStrongRunStreak, std::nullopt);
             EXPECT_EQ(r.monitor.find, "new find");
         }},
        {"blank mutation id writes again every time",
         [&](const QuarryBackend& b) {
             // A mutation id of blanks counts as none, so the second create is no replay but a
             // replacement, which raises the revision to 2.
             b.monitors().monitorCreate(withMutation(base, "  "), sinceEpoch(100));
         },
         create(withMutation(base, "  ")), true, false, false, "", 2, 2},
        {"validation failure writes nothing", [](auto&) {},
         create(withMutation(createRequest("Empty find", " "), "c9")), false, false, false,
         "MONITOR_FIND_REQUIRED", 1, 0,
         [&](const MonitorMutationResult&, const QuarryBackend&) {
             // A refused create must not use up its mutation id, so no record of "c9" may exist.
             EXPECT_FALSE(store->clientMutationRecord("c9"));
         }},
        // A name names mail subjects and files and is shown on one line.
        {"a name with a line break is refused", [](auto&) {},
         create(createRequest("Leads\r\nBcc: everyone@example.com")), false, false, false,
         "MONITOR_NAME_INVALID", 1, 0},
        {"a name with a terminal title sequence is refused", [](auto&) {},
         create(createRequest("Leads \x1b]0;owned\x07")), false, false, false,
         "MONITOR_NAME_INVALID", 1, 0},
        {"a name with a C1 control is refused", [](auto&) {},
         create(createRequest("Leads \xc2\x9b"
                              "2J")),
         false, false, false, "MONITOR_NAME_INVALID", 1, 0},
        {"a name of 101 characters is refused", [](auto&) {},
         create(createRequest(std::string(100, 'a') + "\u5b57")), false, false, false,
         "MONITOR_NAME_TOO_LONG", 1, 0},
        {"a name of 100 wide characters is saved", [](auto&) {}, create(createRequest([] {
             // 100 characters of three UTF-8 bytes each make 300 bytes, within both limits. The
             // entry before has only 103 bytes, so it is refused for its 101 characters and not
             // for its size.
             std::string name;
             for (int i = 0; i < 100; ++i) name += "\u5b57";
             return name;
         }())),
         true, true, false, "", 1, 1},
        {"a name of 50 characters but over 400 bytes is refused", [](auto&) {},
         create(createRequest([] {
             std::string name;
             // Three code points joined into one visible character, taking 4 + 3 + 4 = 11 bytes.
             // Fifty of them make 550 bytes, so the byte limit refuses a name that is well within
             // the character limit.
             for (int i = 0; i < 50; ++i) name += "\U0001F469\u200D\U0001F4BB";
             return name;
         }())),
         false, false, false, "MONITOR_NAME_TOO_LONG", 1, 0},
        {"an update that sets a name with an escape sequence is refused",
         [&](const QuarryBackend& b) { b.monitors().monitorCreate(base, sinceEpoch(100)); },
         [&](const QuarryBackend& b) {
             auto r = updateRequest(id);
             r.name = "Clear \x1b[2J";
             // A refused update still comes back as a value holding an error, so the result can be
             // dereferenced. Only the outer result fails for an unknown id, as
             // UpdateAndDeleteOfUnknownIds shows.
             return *b.monitors().monitorUpdate(r, sinceEpoch(200));
         },
         false, false, false, "MONITOR_NAME_INVALID", 1, 1,
         [&](const MonitorMutationResult&, const QuarryBackend& b) {
             EXPECT_EQ(b.monitors().monitorRecord(id)->name, "Hiring designers");
         }},
        {"a monitor an older build stored with a long name can still be paused",
         [&](const QuarryBackend& b) {
             b.monitors().monitorCreate(base, sinceEpoch(100));
             ASSERT_TRUE(store
                             ->updateMonitor(id,
                                             [](Monitor& m) {
                                                 // Goes through the store because the service would
                                                 // refuse a name of 300 characters.
                                                 m.name = std::string(300, 'n');
                                                 return true;
                                             })
                             .ok());
         },
         [&](const QuarryBackend& b) {
             auto r = updateRequest(id);
             // The request sets no name, so the stored one is not held to the length limit;
             // otherwise such a monitor could no longer be paused.
             r.live = false;
             return *b.monitors().monitorUpdate(r, sinceEpoch(200));
         },
         true, false, false, "", 2, 2,
         [&](const MonitorMutationResult& r, const QuarryBackend&) {
             EXPECT_FALSE(r.monitor.live);
             EXPECT_EQ(r.monitor.name, std::string(300, 'n'));
         }},
        {"update with a stale expected revision",
         [&](const QuarryBackend& b) {
             b.monitors().monitorCreate(base, sinceEpoch(100));
             // Create gives revision 1 and three updates raise it to 4, although the second and
             // third set the name it already has. An expected revision of 3 is therefore one
             // behind.
             for (int i = 0; i < 3; ++i)
                 ASSERT_TRUE(
                     b.monitors().monitorUpdate(patch(id, std::nullopt), sinceEpoch(110 + i)).ok());
         },
         [&](const QuarryBackend& b) {
             return *b.monitors().monitorUpdate(patch(id, std::nullopt, 3), sinceEpoch(200));
         },
         false, false, false, "MONITOR_VERSION_CONFLICT", 4, 4,
         [&](const MonitorMutationResult& r, const QuarryBackend&) {
             EXPECT_EQ(r.error->message, "Monitor " + id + " revision is 4; expected 3.");
         }},
        {"update replays a repeated mutation id even with a stale revision and another payload",
         [&](const QuarryBackend& b) {
             b.monitors().monitorCreate(base, sinceEpoch(100));
             ASSERT_TRUE(b.monitors().monitorUpdate(patch(id, "u1", 1), sinceEpoch(150)).ok());
         },
         [&](const QuarryBackend& b) {
             // The mutation id is looked up before the revision is compared. The first update
             // moved the monitor from 1 to 2, so expecting 1 would otherwise be a version
             // conflict. Unlike a create, an update with another payload replays instead of
             // conflicting.
             auto r = patch(id, "u1", 1);
             r.name = "Something else";
             return *b.monitors().monitorUpdate(r, sinceEpoch(200));
         },
         true, false, true, "", 2, 2,
         [](const MonitorMutationResult& r, const QuarryBackend&) {
             EXPECT_EQ(r.monitor.name, "Patched");
             EXPECT_EQ(r.templateId, std::nullopt);
             EXPECT_EQ(r.resolvedCreateRequest, std::nullopt);
         }},
        {"update reusing the create's mutation id of the same monitor replays",
         [&](const QuarryBackend& b) {
             b.monitors().monitorCreate(withMutation(base, "c1"), sinceEpoch(100));
         },
         [&](const QuarryBackend& b) {
             // The replay returns the monitor as created, at revision 1, and the new name in the
             // patch is not applied.
             return *b.monitors().monitorUpdate(patch(id, "c1"), sinceEpoch(200));
         },
         true, false, true, "", 1, 1},
        {"update clears operators whatever the operators text",
         [&](const QuarryBackend& b) {
             auto r = base;
             r.operators = "designer OR design";
             b.monitors().monitorCreate(r, sinceEpoch(100));
         },
         [&](const QuarryBackend& b) {
             auto r = updateRequest(id);
             // The clear flag wins over text sent in the same request, both in the result and in
             // the store.
             r.clearOperators = true;
             r.operators = "kept?";
             return *b.monitors().monitorUpdate(r, sinceEpoch(200));
         },
         true, false, false, "", 2, 2,
         [&](const MonitorMutationResult& r, const QuarryBackend& b) {
             EXPECT_EQ(r.monitor.operators, std::nullopt);
             EXPECT_EQ(b.monitors().monitorRecord(id)->operators, std::nullopt);
             EXPECT_EQ(r.monitor.createdAt, sinceEpoch(100));
         }},
        {"update to an invalid monitor returns it unsaved",
         [&](const QuarryBackend& b) { b.monitors().monitorCreate(base, sinceEpoch(100)); },
         [&](const QuarryBackend& b) {
             auto r = updateRequest(id);
             r.find = "";
             return *b.monitors().monitorUpdate(r, sinceEpoch(200));
         },
         false, false, false, "MONITOR_FIND_REQUIRED", 1, 1,
         [](const MonitorMutationResult& r, const QuarryBackend&) {
             // The result shows the rejected find text so the caller can see what failed, but with
             // the old update time and revision, since nothing was saved.
             EXPECT_EQ(r.monitor.find, "");
             EXPECT_EQ(r.monitor.updatedAt, sinceEpoch(100));
         }},
    };

    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        testing::BackendFixture fixture;
        // Must be set before the steps run: the table's lambdas hold this variable by reference
        // and would otherwise reach no store or that of the previous scenario.
        store = fixture.leadStore;
        const QuarryBackend backend = fixture.backend();
        s.before(backend);
        const MonitorMutationResult result = s.last(backend);
        EXPECT_EQ(result.persisted, s.persisted);
        EXPECT_EQ(result.created, s.created);
        EXPECT_EQ(result.idempotentReplay, s.replay);
        EXPECT_EQ(result.error ? result.error->code : "", s.errorCode);
        EXPECT_EQ(result.monitor.revision, s.resultRevision);
        // Looks up the id in the result rather than a fixed one, so entries with other names, and
        // those that store nothing, use the same check.
        EXPECT_EQ(storedRevision(backend, result.monitor.id), s.storeRevision);
        if (s.check) s.check(result, backend);
    }
}

TEST(MonitorMutations, ReplayDoesNotRewriteTheStore) {
    testing::BackendFixture fixture;
    const QuarryBackend backend = fixture.backend();
    auto r = withMutation(createRequest("Replay"), "c1");
    backend.monitors().monitorCreate(r, sinceEpoch(100));
    const auto file = fixture.leadStore->filePath();
    const auto written = std::filesystem::last_write_time(file);
    const auto size = std::filesystem::file_size(file);
    // Moves the file time back an hour, so that a rewrite shows even if it falls within the
    // clock's resolution and leaves the size the same.
    std::filesystem::last_write_time(file, written - std::chrono::hours(1));
    EXPECT_TRUE(backend.monitors().monitorCreate(r, sinceEpoch(200)).idempotentReplay);
    EXPECT_EQ(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
    EXPECT_EQ(std::filesystem::file_size(file), size);
}

TEST(MonitorMutations, UpdateAndDeleteOfUnknownIds) {
    testing::BackendFixture fixture;
    const QuarryBackend backend = fixture.backend();
    const auto missing = backend.monitors().monitorUpdate(patch("nope", "u1"), sinceEpoch(1));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), NotFound::monitor("nope"));
    // Deleting an unknown id is not an error: the result just says that nothing was deleted,
    // whereas an update of one fails with NotFound.
    const MonitorDeleteResult gone = backend.monitors().monitorDelete("nope");
    EXPECT_FALSE(gone.deleted);
    EXPECT_EQ(gone.monitor, std::nullopt);
    EXPECT_EQ(gone.error, std::nullopt);
}

TEST(MonitorMutations, CreateManyPreviewsAndWritesItemByItem) {
    testing::BackendFixture fixture;
    const QuarryBackend backend = fixture.backend();
    auto blankId = createRequest("Second");
    // An id of blanks tells the two modes apart: the preview shows it as given, while the real
    // write replaces it with one derived from the name, "monitor-second".
    blankId.id = "  ";
    const MonitorCreateManyRequest request{
        {createRequest("First"), createRequest("Broken", ""), blankId}, true};

    const MonitorCreateManyResult preview =
        backend.monitors().monitorCreateMany(request, sinceEpoch(100));
    EXPECT_EQ(preview.successCount, 2);
    EXPECT_EQ(preview.failureCount, 1);
    ASSERT_EQ(preview.items.size(), 3u);
    EXPECT_EQ(preview.items[1].index, 1);
    EXPECT_FALSE(preview.items[1].ok);
    EXPECT_EQ(preview.items[1].error->code, "MONITOR_FIND_REQUIRED");
    ASSERT_TRUE(preview.items[1].validation);
    EXPECT_FALSE(preview.items[1].validation->valid);
    // The preview keeps a given id verbatim, blank or not.
    EXPECT_EQ(preview.items[2].result->monitor.id, "  ");
    // A preview reports what the write would do, so created is true although nothing is persisted
    // and the monitor list stays empty.
    EXPECT_EQ(preview.items[0].result->created, true);
    EXPECT_FALSE(preview.items[0].result->persisted);
    EXPECT_TRUE(backend.monitors().monitorList().monitors.empty());

    MonitorCreateManyRequest write = request;
    write.dryRun = false;
    const MonitorCreateManyResult written =
        backend.monitors().monitorCreateMany(write, sinceEpoch(100));
    EXPECT_EQ(written.successCount, 2);
    // The broken middle item fails alone; the item after it is still written, which leaves two
    // monitors stored.
    EXPECT_EQ(written.failureCount, 1);
    EXPECT_TRUE(written.items[2].ok);
    EXPECT_EQ(written.items[2].result->monitor.id, "monitor-second");
    EXPECT_EQ(backend.monitors().monitorList().monitors.size(), 2u);
}

TEST(MonitorMutations, AStoreThatCannotBeWrittenReportsItsError) {
    testing::BackendFixture fixture;
    const QuarryBackend backend = fixture.backend();
    // Stored while the lock still works, so that the delete below has a real monitor to fail on;
    // for an unknown id it would report no error at all.
    backend.monitors().monitorCreate(createRequest("Kept"), sinceEpoch(100));
    // The lock file's place is taken by a folder, so no write can take the lock.
    std::filesystem::remove(fixture.leadStore->fileLockPath());
    // The inner folder keeps the lock path from being an empty folder, which a plain remove could
    // clear away.
    std::filesystem::create_directories(fixture.leadStore->fileLockPath() / "x");
    const MonitorMutationResult r =
        backend.monitors().monitorCreate(createRequest("Lost"), sinceEpoch(100));
    EXPECT_FALSE(r.persisted);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, "STORAGE_LOCK_FAILED");
    // The result still names the monitor that would have been created, though it was not stored.
    EXPECT_EQ(r.monitor.id, "monitor-lost");
    const MonitorDeleteResult d = backend.monitors().monitorDelete("monitor-kept");
    EXPECT_FALSE(d.deleted);
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->code, "STORAGE_LOCK_FAILED");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
