/*
 * Tests that backends in separate processes can share one QUARRY_HOME without losing each other's
 * writes. The QY_TEST_HELPER bodies run in child processes, which the tests start by name with the
 * fixture's environment, so parent and child open the same support folder. One test steps a child
 * by hand through its pipes, to hold the store's write lock while an edit waits; the other lets
 * two children write freely at once. Results come back through standard output, exit codes and the
 * parent's own store.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"
#include "tests/support/HelperProcess.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace std::chrono_literals;

// Another process's backend over the QUARRY_HOME it was started with: creates the named monitors,
// then prints the ids it sees, one line.
QY_TEST_HELPER(backendCreateMonitors) {
    const auto environment = QuarryEnvironment::fromProcess();
    const auto root = QuarryPaths::support(environment);
    auto leads = std::make_shared<LeadStore>(root, LeadStore::PreRewriteHook{},
                                             LeadStore::ChangeNotifier([] {}));
    const QuarryBackend backend(QuarryBackendConfiguration{environment, leads,
                                                           std::make_shared<VoiceStore>(root),
                                                           std::make_shared<ContactStore>(root)});
    // The first monitor that is not saved ends the helper with 1, so the parent learns of it from
    // the exit code.
    for (const auto& name : args)
        if (!backend.monitors()
                 .monitorCreate(testing::createRequest(name), Timestamp::now())
                 .persisted)
            return 1;
    std::string seen;
    for (const auto& m : backend.monitors().monitorList().monitors) seen += m.id + " ";
    std::printf("%s\n", seen.c_str());
    return 0;
}

// A monitor run in another process: inside the store's write lock it moves the harvest state
// of the monitor named by its argument, but only once the test has written a line to it.
QY_TEST_HELPER(advanceHarvestWhenTold) {
    LeadStore store(QuarryPaths::support(QuarryEnvironment::fromProcess()),
                    LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
    auto moved = store.updateMonitor(args.at(0), [](Monitor& m) {
        std::printf("holding\n");
        // Output to a pipe is held in a buffer. Without the flush the parent would wait for
        // "holding" while this process waits for its answer, and neither would move.
        std::fflush(stdout);
        char go[8];
        // If the parent closes the pipe without writing, the callback returns false, nothing is
        // saved and the helper exits with 1.
        if (!std::fgets(go, sizeof go, stdin)) return false;
        m.lastHarvestedId = "1900000000000000042";
        m.lastHarvestedAt = Timestamp::fromSeconds(1'800'000'000);
        m.pendingHarvestSlices = std::vector<HarvestSlice>{
            HarvestSlice::make("1900000000000000001", "1900000000000000009",
                               Timestamp::fromSeconds(1'800'000'000), 2)};
        m.zeroStrongRunStreak = 3;
        return true;
    });
    return moved.ok() && moved.value() ? 0 : 1;
}

// An edit saved while a run elsewhere moves the monitor's harvest state keeps that state.
TEST(BackendProcesses, AnUpdateKeepsTheHarvestStateAnotherProcessWroteMeanwhile) {
    testing::BackendFixture f;
    const QuarryBackend mine = f.backend();
    ASSERT_TRUE(
        mine.monitors().monitorCreate(testing::createRequest("Here"), Timestamp::now()).persisted);

    auto options =
        testing::helper("advanceHarvestWhenTold", {"monitor-here"}, f.home.programEnvironment());
    // The helper blocks reading its standard input, so the test needs a pipe to release it.
    options.pipeStandardInput = true;
    auto spawned = Subprocess::spawn(options);
    ASSERT_TRUE(spawned.ok());
    auto& run = spawned.value();
    // The line is printed from inside the update, so once it is read the child holds the lock and
    // the edit can't get in first.
    ASSERT_EQ(testing::readLine(run.standardOutput()), "holding");

    std::optional<MonitorMutationResult> updated;
    // The edit runs on its own thread because it waits for the lock, and this thread has to stay
    // free to tell the child to go on.
    std::thread edit([&] {
        auto request = testing::updateRequest("monitor-here");
        request.name = "Renamed";
        // The child's write doesn't raise the revision, so 1 is still the right expectation when
        // the edit gets the lock, and the edit alone makes it 2.
        request.expectedRevision = 1;
        if (auto r = mine.monitors().monitorUpdate(request, Timestamp::now())) updated = *r;
    });
    // Time for the edit to reach the write lock that the run holds; the run then writes.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(run.writeToStandardInput("go\n", std::chrono::steady_clock::now() + 10s));
    auto exit = run.wait(std::chrono::steady_clock::now() + 60s);
    // The thread fills `updated` without a lock, so it is read only after the join.
    edit.join();
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->exitCode, 0);

    ASSERT_TRUE(updated);
    EXPECT_TRUE(updated->persisted);
    EXPECT_FALSE(updated->error);
    // The returned monitor is checked as well as the stored one, since a caller shown the old
    // harvest state would be misled even if the file were right.
    for (const auto& m : {updated->monitor, *f.leadStore->monitor("monitor-here")}) {
        EXPECT_EQ(m.name, "Renamed");
        EXPECT_EQ(m.revision, 2);
        EXPECT_EQ(m.lastHarvestedId, "1900000000000000042");
        EXPECT_EQ(m.zeroStrongRunStreak, 3);
        ASSERT_TRUE(m.pendingHarvestSlices);
        EXPECT_EQ(m.pendingHarvestSlices->size(), 1u);
    }
}

TEST(BackendProcesses, TwoProcessesOverOneHomeSeeEachOthersWrites) {
    testing::BackendFixture f;
    const QuarryBackend mine = f.backend();
    ASSERT_TRUE(
        mine.monitors().monitorCreate(testing::createRequest("Here"), Timestamp::now()).persisted);

    Subprocess::RunOptions options;
    options.timeout = 60s;
    // This call waits for the child to end, so its writes are complete before the parent looks for
    // them.
    auto other = Subprocess::run(
        testing::helper("backendCreateMonitors", {"There"}, f.home.programEnvironment()), options);
    ASSERT_TRUE(other.succeeded()) << other.standardError;
    EXPECT_NE(other.standardOutput.find("monitor-here"), std::string::npos);
    EXPECT_TRUE(mine.monitors().monitorGet("monitor-there").found);

    // Two writers at once lose nothing of each other's.
    std::vector<Subprocess> children;
    const std::vector<std::vector<std::string>> writers{{"a1", "a2", "a3", "a4"},
                                                        {"b1", "b2", "b3", "b4"}};
    for (const auto& names : writers) {
        // Spawning does not wait, so the second child starts while the first may still be writing.
        auto spawned = Subprocess::spawn(
            testing::helper("backendCreateMonitors", names, f.home.programEnvironment()));
        ASSERT_TRUE(spawned.ok());
        children.push_back(std::move(spawned.value()));
    }
    // One deadline serves both children, so the wait is 60 seconds in all and not for each.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (auto& child : children) {
        auto exit = child.wait(deadline);
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->exitCode, 0);
    }
    // Two monitors from the first part and four from each writer make ten; a lost write would
    // leave fewer.
    EXPECT_EQ(mine.monitors().monitorList().monitors.size(), 10u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
