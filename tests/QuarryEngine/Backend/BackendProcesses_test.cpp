#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"
#include "tests/support/HelperProcess.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace std::chrono_literals;

// Another process's backend over the inherited QUARRY_HOME: creates the named monitors, then
// prints the ids it sees, one line.
QY_TEST_HELPER(backendCreateMonitors) {
    const auto root = QuarryPaths::support();
    auto leads = std::make_shared<LeadStore>(root, LeadStore::PreRewriteHook{},
                                             LeadStore::ChangeNotifier([] {}));
    QuarryBackendConfiguration configuration{leads, std::make_shared<VoiceStore>(root),
                                             std::make_shared<ContactStore>(root)};
    const QuarryBackend backend(configuration);
    for (const auto& name : args)
        if (!backend.monitorCreate(testing::createRequest(name), Timestamp::now()).persisted)
            return 1;
    std::string seen;
    for (const auto& m : backend.monitorList().monitors) seen += m.id + " ";
    std::printf("%s\n", seen.c_str());
    return 0;
}

TEST(BackendProcesses, TwoProcessesOverOneHomeSeeEachOthersWrites) {
    testing::BackendFixture f;
    const QuarryBackend mine = f.backend();
    ASSERT_TRUE(mine.monitorCreate(testing::createRequest("Here"), Timestamp::now()).persisted);

    Subprocess::RunOptions options;
    options.timeout = 60s;
    auto other = Subprocess::run(testing::helper("backendCreateMonitors", {"There"}), options);
    ASSERT_TRUE(other.succeeded()) << other.standardError;
    EXPECT_NE(other.standardOutput.find("monitor-here"), std::string::npos);
    EXPECT_TRUE(mine.monitorGet("monitor-there").found);

    // Two writers at once lose nothing of each other's.
    std::vector<Subprocess> children;
    const std::vector<std::vector<std::string>> writers{{"a1", "a2", "a3", "a4"},
                                                        {"b1", "b2", "b3", "b4"}};
    for (const auto& names : writers) {
        auto spawned = Subprocess::spawn(testing::helper("backendCreateMonitors", names));
        ASSERT_TRUE(std::holds_alternative<Subprocess>(spawned));
        children.push_back(std::move(std::get<Subprocess>(spawned)));
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (auto& child : children) {
        auto exit = child.wait(deadline);
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->exitCode, 0);
    }
    EXPECT_EQ(mine.monitorList().monitors.size(), 10u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
