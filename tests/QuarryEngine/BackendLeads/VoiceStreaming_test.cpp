/*
 * Runs one streamed voice bootstrap on a backend configured with both a fake Grok service and an
 * injected bootstrapper, and checks that the scripted answer arrives twice over: as deltas in the
 * callback and as the profile in the voice store.
 */
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"
#include "tests/support/FakeGrokService.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace testing;

TEST(VoiceStreaming, StreamsThroughTheBackendsGrokAndSavesTheVoice) {
    BackendFixture f;
    FakeGrokService grok;
    grok.peer("turn");
    const std::string answer =
        R"({"voice":"Short.","offer":"Widgets","styleAnchors":["Ship it."]})";
    grok.peerSettings.set("ACP_PEER_ANSWERS",
                          boost::json::serialize(boost::json::array{answer.c_str()}));
    f.configuration.grok = grok.service;
    bool injectedUsed = false;
    f.configuration.voiceBootstrapper = [&](const VoiceBootstrapRequest&) {
        injectedUsed = true;
        return VoiceBootstrapResult{false, {}, {}, {}, {}, {}};
    };

    std::string streamed;
    auto r = f.backend().replies().voiceBootstrapStreaming(
        {"@Alice", std::nullopt, "grok-build", true}, sinceEpoch(100), [&](const ACPTurnEvent& e) {
            // Only answer deltas are joined, because other kinds of turn event would break the
            // exact match with the scripted JSON.
            if (e.kind == ACPTurnEvent::Kind::answerDelta) streamed += e.text;
            return true;
        });
    ASSERT_TRUE(r.success) << (r.error ? r.error->message : "");
    EXPECT_FALSE(injectedUsed);
    EXPECT_EQ(streamed, answer);
    EXPECT_EQ(r.identity->handle, "alice");
    EXPECT_EQ(f.voiceStore->voice().profile->voice, "Short.");
    EXPECT_EQ(f.voiceStore->voice().profile->styleAnchors, std::vector<std::string>{"Ship it."});
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
