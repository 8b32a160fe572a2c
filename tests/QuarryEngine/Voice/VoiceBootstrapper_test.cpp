/*
 * Tests VoiceBootstrapper with lambdas in place of Grok, so requests, answers and stream ends are
 * fully scripted. A request becomes a GrokAskRequest, which goes to the one-shot turn or, when
 * streaming was asked for and a streaming turn was given, to that one; the answer text is then
 * searched for a JSON object, trimmed and checked. answered() builds one-shot replies, and
 * ScriptedStream plays the streaming side and records what it was asked and how far it got. Many
 * results are compared whole, so a changed error flag or raw answer shows up as well.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryEngine/Voice/VoiceBootstrapper.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// Unusable answers and failures that bring no error of their own share this code and these two
// flags; the message alone differs. An error that the turn supplies is passed through instead.
const ErrorEnvelope failedWith(std::string message) {
    return ErrorEnvelope{"VOICE_BOOTSTRAP_FAILED",
                         std::move(message),
                         std::nullopt,
                         std::nullopt,
                         false,
                         true,
                         std::nullopt,
                         std::nullopt};
}

// The \n in the raw string is a JSON escape, so it becomes a newline when parsed and is then
// trimmed off the offer. Of the four anchors the empty and the blank one go, leaving a and b.
const std::string goodAnswer =
    R"({"voice":"  Plain and warm. ","offer":"Espresso gear\n","styleAnchors":[" a ",""," ","b"]})";

GrokAskResult answered(std::optional<std::string> answer, bool success = true) {
    GrokAskResult result;
    result.success = success;
    result.answer = std::move(answer);
    return result;
}

// The JSON object between the "Input JSON:" line and the paragraph after it.
boost::json::object inputJSON(const std::string& prompt) {
    auto start = prompt.find("Input JSON:\n");
    auto end = prompt.find("\n\nUse Grok's");
    EXPECT_NE(start, std::string::npos);
    start += std::string("Input JSON:\n").size();
    return boost::json::parse(prompt.substr(start, end - start)).as_object();
}

TEST(VoiceBootstrapper, AsksOneWebSearchingTurnForTheHandleAsGiven) {
    std::vector<GrokAskRequest> asked;
    VoiceBootstrapper bootstrapper([&](const GrokAskRequest& request) {
        asked.push_back(request);
        return answered(goodAnswer);
    });
    bootstrapper.build({"@Alice_Dev", std::nullopt, "grok-4", true});
    bootstrapper.build({"bob", std::string("espresso gear"), "grok-3", false});
    ASSERT_EQ(asked.size(), 2u);

    // The whole request is compared, so fields not set here must keep their defaults. The prompt
    // comes from the same static function, which shows just that build() uses it; the wording is
    // pinned by the text checks further down.
    GrokAskRequest expected;
    expected.prompt = VoiceBootstrapper::prompt({"@Alice_Dev", std::nullopt, "grok-4", true});
    expected.contextId = "voice-bootstrap:@Alice_Dev";
    expected.model = "grok-4";
    expected.fresh = true;
    expected.preferWarm = true;
    expected.enableWebSearch = true;
    expected.allowColdFallback = true;
    expected.callKind = GrokCallKind::other;
    EXPECT_EQ(asked[0], expected);
    EXPECT_EQ(asked[1].contextId, "voice-bootstrap:bob");
    EXPECT_FALSE(asked[1].fresh);
    EXPECT_EQ(asked[1].model, "grok-3");

    // The handle is not normalised: an at sign stays, so the prompt shows two before the name.
    EXPECT_NE(asked[0].prompt.find("public material from @@Alice_Dev: recent posts"),
              std::string::npos);
    // A missing hint is sent as an empty string; the key does not disappear.
    EXPECT_EQ(inputJSON(asked[0].prompt),
              (boost::json::object{{"handle", "@Alice_Dev"}, {"offerHint", ""}}));
    EXPECT_EQ(inputJSON(asked[1].prompt),
              (boost::json::object{{"handle", "bob"}, {"offerHint", "espresso gear"}}));
    EXPECT_TRUE(asked[0].prompt.starts_with(
        "You distill how this person adds value in conversations on X, for Quarry's manual "
        "outreach drawer.\n\nInput JSON:\n{"));
    EXPECT_NE(asked[0].prompt.find("Return STRICT JSON and nothing else:\n{\n  \"voice\": "),
              std::string::npos);
    EXPECT_TRUE(asked[0].prompt.ends_with("\"a third\", \"a fourth\", \"a fifth\"]\n}"));
}

TEST(VoiceBootstrapper, ChecksAndTrimsTheAnswer) {
    struct Case {
        const char* name;
        GrokAskResult turn;
        VoiceBootstrapResult expected;
    };
    const VoiceBootstrapGeneration cleaned{"Plain and warm.", "Espresso gear", {"a", "b"}};
    const std::string prose = "Here you go:\n" + goodAnswer + "\nand a second " +
                              R"({"voice":"other","offer":"other","styleAnchors":[]})";
    // A missing styleAnchors key makes the object unusable and gives the non-JSON message, while a
    // list with nothing but blanks is accepted and ends up empty.
    const std::string noAnchors = R"({"voice":"v","offer":"o"})";
    const std::string blankAnchors = R"({"voice":"v","offer":"o","styleAnchors":["  ","\n"]})";
    // All the keys are present here, but the voice is empty once trimmed, which has a message of
    // its own.
    const std::string blankVoice = R"({"voice":" \n ","offer":"o","styleAnchors":["a"]})";
    const std::string noJSON = "I could not read that account.";
    ErrorEnvelope quota{"GROK_QUOTA_EXCEEDED", "credits",   std::nullopt, std::nullopt, true, false,
                        std::nullopt,          std::nullopt};
    const std::string nonJSON = "Grok returned non-JSON voice bootstrap payload.";
    // The results list success, two parts that are empty here, the cleaned generation, the raw
    // answer and the error. The raw answer is kept unedited on failure too, and stays unset when
    // the turn had none.
    const Case cases[] = {
        {"prose around objects: the first is read",
         answered(prose),
         {true, std::nullopt, std::nullopt, cleaned, prose, std::nullopt}},
        {"without styleAnchors",
         answered(noAnchors),
         {false, std::nullopt, std::nullopt, std::nullopt, noAnchors, failedWith(nonJSON)}},
        {"only blank anchors",
         answered(blankAnchors),
         {true, std::nullopt, std::nullopt, VoiceBootstrapGeneration{"v", "o", {}}, blankAnchors,
          std::nullopt}},
        {"blank voice",
         answered(blankVoice),
         {false, std::nullopt, std::nullopt, std::nullopt, blankVoice,
          failedWith("Voice bootstrap returned an empty voice or offer.")}},
        {"no JSON",
         answered(noJSON),
         {false, std::nullopt, std::nullopt, std::nullopt, noJSON, failedWith(nonJSON)}},
        {"success without an answer",
         answered(std::nullopt),
         {false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, failedWith(nonJSON)}},
        {"failed turn without an error",
         answered("partial", false),
         {false, std::nullopt, std::nullopt, std::nullopt, "partial",
          failedWith("Voice bootstrap failed.")}},
        {"failed turn with its error",
         [&] {
             // The helper takes no error, so it is added by hand. The quota envelope must come
             // back as it is, not replaced by VOICE_BOOTSTRAP_FAILED.
             auto r = answered(std::nullopt, false);
             r.error = quota;
             return r;
         }(),
         {false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, quota}},
    };
    for (const auto& c : cases) {
        VoiceBootstrapper bootstrapper([&](const GrokAskRequest&) { return c.turn; });
        EXPECT_EQ(bootstrapper.build({"alice", std::nullopt, "m", false}), c.expected) << c.name;
    }
}

// A scripted streamed turn: hands its events on one by one and then ends as told, unless the
// consumer stops it first.
struct ScriptedStream {
    std::vector<ACPTurnEvent> events;
    GrokStreamEnd end;
    std::vector<GrokAskRequest> asked;
    std::size_t delivered = 0;
    bool stopped = false;

    // The returned callable captures this, so the struct must outlive the bootstrapper and stay
    // where it is. The tests declare the stream first, which means it is destroyed last.
    GrokStreamingTurn turn() {
        return [this](const GrokAskRequest& request, const GrokStreamConsumer& consumer) {
            asked.push_back(request);
            for (const auto& event : events) {
                // Counted before the consumer runs, so a callback finds its own event included and
                // a refused event counts as delivered.
                ++delivered;
                if (!consumer(event)) {
                    stopped = true;
                    // The stop carries no error, so the cancellation error in the result has to
                    // come from the bootstrapper.
                    return GrokStreamEnd{GrokStreamEnd::Kind::stopped, std::nullopt};
                }
            }
            return end;
        };
    }
};

using E = ACPTurnEvent;

TEST(VoiceBootstrapper, StreamsEveryEventInOrderAndReadsOnlyTheAnswerText) {
    ScriptedStream stream;
    // The first 30 characters end after the comma that follows the voice, so neither piece parses
    // on its own. Joining in the braces of the reasoning event would spoil the object too, and the
    // leading "Sure: " must be skipped as prose.
    const std::string half = goodAnswer.substr(0, 30);
    stream.events = {E::reasoningDelta("reading posts"),
                     E::toolActivity("x_search"),
                     E::answerDelta("Sure: "),
                     E::answerDelta(half),
                     E::reasoningDelta("{not part of the answer}"),
                     E::answerDelta(goodAnswer.substr(30))};
    int oneShot = 0;
    VoiceBootstrapper bootstrapper(
        [&](const GrokAskRequest&) {
            ++oneShot;
            return answered("{}");
        },
        stream.turn());
    const VoiceBootstrapRequest request{"alice", std::string("gear"), "m", true};

    std::vector<E> seen;
    // When the callback sees an event, the stream has read no further.
    std::vector<std::size_t> readWhenSeen;
    auto result = bootstrapper.buildStreaming(request, [&](const E& event) {
        seen.push_back(event);
        readWhenSeen.push_back(stream.delivered);
        return true;
    });
    EXPECT_EQ(seen, stream.events);
    // The numbers 1 to 6 show that nothing is buffered: had the events been collected first, each
    // entry would be 6.
    EXPECT_EQ(readWhenSeen, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(result, (VoiceBootstrapResult{
                          true, std::nullopt, std::nullopt,
                          VoiceBootstrapGeneration{"Plain and warm.", "Espresso gear", {"a", "b"}},
                          "Sure: " + goodAnswer, std::nullopt}));
    EXPECT_EQ(oneShot, 0);
    ASSERT_EQ(stream.asked.size(), 1u);
    EXPECT_EQ(stream.asked[0], VoiceBootstrapper::turn(request));
}

TEST(VoiceBootstrapper, HowAStreamEndsDecidesTheResult) {
    ErrorEnvelope notSignedIn{
        "GROK_AUTH_REQUIRED", "Sign in to Grok.", std::nullopt, std::nullopt, true, false,
        std::nullopt,         std::nullopt};
    struct Case {
        const char* name;
        std::vector<ACPTurnEvent> events;
        GrokStreamEnd end;
        VoiceBootstrapResult expected;
    };
    // Answer text that arrived before a failure is kept in the raw answer. Without any, it is an
    // empty string, where the one-shot path leaves it unset. A readiness end passes its own error
    // on, and a blank prompt shares the general stream message.
    const Case cases[] = {
        {"reasoning only, then a normal end",
         {E::reasoningDelta("thinking")},
         {GrokStreamEnd::Kind::finished, std::nullopt},
         {false, std::nullopt, std::nullopt, std::nullopt, "",
          failedWith("Grok returned non-JSON voice bootstrap payload.")}},
        {"failure after some answer text",
         {E::answerDelta("{\"voice\":"), E::answerDelta("\"v\"")},
         {GrokStreamEnd::Kind::failed, std::nullopt},
         {false, std::nullopt, std::nullopt, std::nullopt, "{\"voice\":\"v\"",
          failedWith("Voice bootstrap stream failed.")}},
        {"not ready",
         {},
         {GrokStreamEnd::Kind::readiness, notSignedIn},
         {false, std::nullopt, std::nullopt, std::nullopt, "", notSignedIn}},
        {"blank prompt",
         {},
         {GrokStreamEnd::Kind::invalidPrompt, std::nullopt},
         {false, std::nullopt, std::nullopt, std::nullopt, "",
          failedWith("Voice bootstrap stream failed.")}},
    };
    for (const auto& c : cases) {
        ScriptedStream stream{c.events, c.end};
        // This one-shot turn would succeed, so falling back to it after a failed stream would show
        // up as an unexpected success.
        VoiceBootstrapper bootstrapper([](const GrokAskRequest&) { return answered(goodAnswer); },
                                       stream.turn());
        std::size_t seen = 0;
        auto result = bootstrapper.buildStreaming({"alice", std::nullopt, "m", false},
                                                  [&](const E&) { return ++seen, true; });
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(seen, c.events.size()) << c.name;
    }
}

TEST(VoiceBootstrapper, ACallerThatStopsEndsTheStreamAndGetsNoMoreEvents) {
    ScriptedStream stream;
    // Together the three pieces form a complete, valid answer, so a success would mean that the
    // refusal was ignored.
    stream.events = {E::answerDelta("{\"voice\":\"v\","), E::answerDelta("\"offer\":\"o\","),
                     E::answerDelta("\"styleAnchors\":[]}")};
    stream.end = {GrokStreamEnd::Kind::finished, std::nullopt};
    VoiceBootstrapper bootstrapper([](const GrokAskRequest&) { return answered(goodAnswer); },
                                   stream.turn());
    std::size_t seen = 0;
    // The first event is accepted and the second refused, so the third is not handed over and the
    // scripted finished end is not reached.
    auto result = bootstrapper.buildStreaming({"alice", std::nullopt, "m", false},
                                              [&](const E&) { return ++seen < 2; });
    EXPECT_TRUE(stream.stopped);
    EXPECT_EQ(stream.delivered, 2u);
    EXPECT_EQ(seen, 2u);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.generation);
    // The event the caller refused is not part of the answer.
    EXPECT_EQ(result.rawAnswer, "{\"voice\":\"v\",");
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, "GROK_CANCELLED");
}

TEST(VoiceBootstrapper, WithoutAStreamingTurnStreamingIsTheOneShotResult) {
    VoiceBootstrapper bootstrapper([](const GrokAskRequest&) { return answered(goodAnswer); });
    int events = 0;
    auto streamed = bootstrapper.buildStreaming({"alice", std::nullopt, "m", false},
                                                [&](const E&) { return ++events, true; });
    // With no streaming turn the call is answered through the one-shot path with an equal result,
    // and no events are made up for the callback.
    EXPECT_EQ(streamed, bootstrapper.build({"alice", std::nullopt, "m", false}));
    EXPECT_TRUE(streamed.success);
    EXPECT_EQ(events, 0);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
