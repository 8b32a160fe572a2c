/*
 * Throws one exception from the fake service's transport factory and looks for its text in the
 * error of three callers, one after another, all over the same f.service. The factory's signature
 * promises a Result, so code that handled only a returned FileError would let this exception pass
 * through.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/JSONError.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "QuarryEngine/Search/XAPISearchService.h"
#include "QuarryEngine/Search/XSearchService.h"
#include "tests/QuarryEngine/GrokService/GrokServiceSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// A decode fault deep inside a Grok call (here while its warm agent is made) ends that call with
// its error, never the program: the plain ask, the streamed ask on its own thread, and the
// streamed search above it.
TEST(GrokCallFaults, ADecodeFaultInsideACallEndsItWithAnError) {
    testing::FakeGrokService::Options options;
    options.warmTransportFactory =
        [](const WarmGrokLaunch&) -> Result<std::shared_ptr<ACPTransport>, FileError> {
        throw json::DecodeError("", "malformed JSON: syntax error");
    };
    testing::FakeGrokService f(options);
    const std::string fault = "malformed JSON: syntax error";

    // warmRequest sets preferWarm, which leads the call to the transport factory. A request
    // without it would run the CLI once and never meet the fault.
    auto asked = f.service.ask(testing::warmRequest("find leads"));
    EXPECT_FALSE(asked.success);
    ASSERT_TRUE(asked.error);
    EXPECT_EQ(asked.error->code, "GROK_ERROR");
    // The message only has to contain the fault, so other words may stand around it.
    EXPECT_NE(asked.error->message.find(fault), std::string::npos) << asked.error->message;

    auto stream = f.service.askStreaming(testing::warmRequest("find leads"));
    std::optional<GrokStreamError> ended;
    // Events before the end are passed over. Each call to next waits up to 30 s, and a TimedOut
    // item fails the test at once, so a stream that never ends cannot hang it.
    for (;;) {
        auto item = stream.next(std::chrono::steady_clock::now() + std::chrono::seconds(30));
        if (auto* end = std::get_if<GrokAskStream::Ended>(&item)) {
            ended = end->error;
            break;
        }
        ASSERT_FALSE(std::holds_alternative<GrokAskStream::TimedOut>(item));
    }
    // An Ended item without an error would be a normal finish, so the value must be there before
    // it is read.
    ASSERT_TRUE(ended);
    EXPECT_NE(describe(*ended).find(fault), std::string::npos) << describe(*ended);

    auto vault = std::make_shared<XAPICredentialStore>(
        XAPICredentialStore::vaultFile(f.temp.root()), std::nullopt,
        [] { return std::optional<std::string>("machine"); });
    XSearchService search{f.service, XAPISearchService(vault, {}, {std::nullopt, f.health}),
                          f.scratch(), XSearchService::Environment{f.health, vault, std::nullopt}};
    auto found = search.search(XSearchRequest{"founders hiring", 10, "ctx-search", "grok-build",
                                              std::nullopt, false, std::nullopt, std::nullopt},
                               [](const ACPTurnEvent&) {});
    EXPECT_FALSE(found.success);
    ASSERT_TRUE(found.error);
    EXPECT_NE(found.error->message.find(fault), std::string::npos) << found.error->message;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
