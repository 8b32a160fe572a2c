/*
 * Runs one judge batch in a child process and inspects the log file it leaves behind. The test
 * scripts a fake service, starts the helper with the service's address and a token, and waits for
 * it to exit before reading the log under the temporary home. The token must reach the service in
 * each request header yet appear in neither the log nor the child's output.
 */
#include <gtest/gtest.h>

#include "QuarryEngine/Judge/JudgeWorkerService.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

// Judges one batch with the shared log, as a product process does.
QY_TEST_HELPER(judgeOneBatch) {
    auto service = quarry::JudgeWorkerService::make(args.at(0), args.at(1), "m", 5, 0.05);
    // The exit code tells the parent where it went wrong: 3 means no client could be made, 4 that
    // the batch failed.
    if (!service) return 3;
    auto outcome = service->judgeBatch({"inst_x1234567",
                                        "mon",
                                        "fp",
                                        "prompt",
                                        {"1"},
                                        quarry::JudgeWorkerPriority::slow,
                                        std::nullopt});
    // Lines still queued must reach the file before the process ends, or the parent would find the
    // log short.
    quarry::QYLog::shared().drain(std::chrono::seconds(5));
    return outcome.success ? 0 : 4;
}

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::FakeJudgeService;

TEST(JudgeWorkerLog, OneLinePerBatchAndNeverTheToken) {
    testing::TemporaryHome home;
    const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef";
    FakeJudgeService fake;
    fake.scriptSubmit({{200, FakeJudgeService::submitted("job-7", {}, 1)}});
    // The first poll finds the job unfinished and the second ends it. The 5 given here is what the
    // log line must show as worker_ms.
    fake.scriptResult(
        {{200, FakeJudgeService::result("running")},
         {200, FakeJudgeService::result("done", FakeJudgeService::Verdicts{{"1", "yes"}}, 5)}});
    auto result = Subprocess::run(
        testing::helper("judgeOneBatch", {fake.baseURL(), token}, home.programEnvironment()),
        {.timeout = std::chrono::seconds(30)});
    ASSERT_TRUE(result.succeeded()) << result.exit.exitCode.value_or(-1) << result.standardError;

    auto log = Files::read(home.root() / "Logs" / "quarry.log");
    ASSERT_TRUE(log.ok());
    // "<stamp> [judge] engine=judge-worker ok=true ms=<n> worker_ms=5 cached=0 judged=1\n"
    auto at = log.bytes.find(" [judge] engine=judge-worker ok=true ms=");
    ASSERT_NE(at, std::string::npos) << log.bytes;
    EXPECT_TRUE(log.bytes.ends_with(" worker_ms=5 cached=0 judged=1\n")) << log.bytes;
    EXPECT_EQ(std::count(log.bytes.begin(), log.bytes.end(), '\n'), 1);
    EXPECT_EQ(log.bytes.find(token), std::string::npos);
    EXPECT_EQ(result.standardError.find(token), std::string::npos);
    EXPECT_EQ(result.standardOutput.find(token), std::string::npos);
    for (const auto& r : fake.requests()) EXPECT_EQ(r.header("authorization"), "Bearer " + token);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
