/*
 * Calls the reply and voice tools in-process and checks three things: the tool's answer, the
 * request that reached the writer or bootstrapper, and what the stores hold afterwards. The
 * fixture puts recording callbacks into the configuration, so a call runs through the server to a
 * callback, which notes the request and returns the scripted result. A refused call shows as a
 * recorder that has not grown or a store that has not changed. Drafting and editing the voice need
 * a learnt profile first, so those tests check the refusal, call learnVoice() and then go on.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Reply/ReplyCommitResult.h"
#include "QuarryCore/Reply/ReplyDraftGenerationRequest.h"
#include "QuarryCore/Voice/VoiceBootstrapRequest.h"
#include "QuarryCore/Voice/VoiceBootstrapResult.h"
#include "QuarryCore/Voice/VoiceProfileResult.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"
#include "tests/cli/MCP/MCPServerFixture.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using boost::json::object;
using boost::json::parse;

// A caught post, a writer and a bootstrapper that record what they were asked and answer as
// told.
struct ReplyToolsFixture : MCPServerFixture {
    // Requests are kept in call order. Tests compare the sizes to show that a refused call never
    // got as far as the callback.
    std::vector<ReplyDraftGenerationRequest> drafts;
    std::vector<VoiceBootstrapRequest> bootstraps;
    // The callback reads this at each call, so a test can assign a failure here midway and have
    // the next draft return it.
    ReplyDraftGenerationResult nextDraft{
        true,
        ReplyDraftGeneration{OutreachMove::reply, OutreachMove::reply, "asked", ReplyAngle::helpful,
                             "Try the export first."},
        std::nullopt, std::nullopt};
    VoiceBootstrapResult nextBootstrap{
        true,         std::nullopt,
        std::nullopt, VoiceBootstrapGeneration{"Plain.", "Widgets.", {}},
        std::nullopt, std::nullopt};

    // The callbacks capture this fixture by pointer, so it must outlive the servers that use them
    // and must not be copied or moved once built.
    ReplyToolsFixture() {
        configuration.clock = [] { return sinceEpoch(9000); };
        savedMonitor(*leadStore, "m1", "Design");
        // The handle and post id given here come back in the link that reply_commit hands out, so
        // changing them breaks that test.
        catchPost(*leadStore, "m1", {"1001", "newcomer", "who makes widgets?", 5000});
        configuration.replyDrafter = [this](const ReplyDraftGenerationRequest& r) {
            drafts.push_back(r);
            return nextDraft;
        };
        configuration.voiceBootstrapper = [this](const VoiceBootstrapRequest& r) {
            bootstraps.push_back(r);
            return nextBootstrap;
        };
    }

    // An ASSERT that fails here returns from this method alone. The calling test carries on
    // without a profile.
    void learnVoice() {
        ASSERT_TRUE(voiceStore
                        ->applyBootstrap(VoiceBootstrapGeneration{"Plain.", "Widgets.", {"a"}},
                                         "me", sinceEpoch(10))
                        .ok());
    }

    // The placeholder lets a missing identity fail a comparison with readable text instead of
    // dereferencing an empty result.
    std::string storedHandle() {
        auto identity = voiceStore->identity();
        return identity ? identity->handle : "(none)";
    }
};

// Case is ignored but the rest of the word must match exactly: "QUOTE" is a quote, while "Quote "
// with its trailing space is no move at all.
TEST(MCPReplyVoiceTools, MoveAndAngleWords) {
    const std::vector<std::pair<std::string, std::optional<OutreachMove>>> moves = {
        {"reply", OutreachMove::reply},
        {"QUOTE", OutreachMove::quote},
        {"Quote ", std::nullopt},
        {"retweet", std::nullopt},
        {"", std::nullopt}};
    for (const auto& [word, move] : moves)
        EXPECT_EQ(MCPServer::parseOutreachMove(word), move) << word;

    // An angle may have several spellings, but a space does not stand in for a hyphen:
    // "Soft-Mention" is accepted and "soft mention" is not.
    const std::vector<std::pair<std::string, std::optional<ReplyAngle>>> angles = {
        {"helpful", ReplyAngle::helpful},
        {"Experience", ReplyAngle::experience},
        {"soft", ReplyAngle::softMention},
        {"Soft-Mention", ReplyAngle::softMention},
        {"softmention", ReplyAngle::softMention},
        {"ask", ReplyAngle::question},
        {"ask-question", ReplyAngle::question},
        {"QUESTION", ReplyAngle::question},
        {"expand_with_your_take", ReplyAngle::expand},
        {"expand", ReplyAngle::expand},
        {"soft mention", std::nullopt},
        {"funny", std::nullopt}};
    for (const auto& [word, angle] : angles)
        EXPECT_EQ(MCPServer::parseReplyAngle(word), angle) << word;
}

TEST(MCPReplyVoiceTools, LeadGetReadsOneLead) {
    ReplyToolsFixture f;
    // A caught post has no lead record until something is done with it, so it is starred before it
    // is read as a lead.
    ASSERT_TRUE(f.leadStore->setStarred("1001", sinceEpoch(6000)).ok());
    // Both keys are given on purpose: leadId wins, so the 404 under id is never looked up.
    auto read = f.call("lead_get", argumentsOf(R"({"leadId":"1001","id":"404"})"));
    ASSERT_FALSE(read.contains("isError")) << text(read);
    EXPECT_EQ(text(read), "Lead: 1001");
    EXPECT_EQ(envelope(read).at("phase"), "ready");
    EXPECT_EQ(envelope(read).at("data").at("lead").at("postId"), "1001");
}

TEST(MCPReplyVoiceTools, ReplyDraftSendsTheRequestItWasGiven) {
    ReplyToolsFixture f;
    auto noVoice = f.call("reply_draft", argumentsOf(R"({"postId":"1001"})"));
    EXPECT_EQ(text(noVoice),
              "VOICE_NOT_CONFIGURED: Voice profile is not configured. Run voice_bootstrap first.");
    EXPECT_TRUE(envelope(noVoice).at("checks").as_array().empty());
    f.learnVoice();

    // The post id is accepted under its hyphenated key, but "instructions" is not a spelling of
    // "instruction" and is dropped. Move and angle stay unset for the writer to choose, and the
    // model falls back to its default.
    auto open =
        f.call("reply_draft", argumentsOf(R"({"post-id":"1001","instructions":"be brief"})"));
    ASSERT_FALSE(open.contains("isError")) << text(open);
    EXPECT_EQ(text(open), "Reply draft ready for manual copy");
    ASSERT_EQ(f.drafts.size(), 1u);
    EXPECT_FALSE(f.drafts[0].move);
    EXPECT_FALSE(f.drafts[0].angle);
    EXPECT_FALSE(f.drafts[0].instruction);
    EXPECT_EQ(f.drafts[0].model, "grok-build");
    EXPECT_FALSE(f.drafts[0].fresh);

    // Every option is given this time, with the post named by plain "id". The string "yes" counts
    // as true for fresh, while "sure" in the next call counts as false.
    f.call("reply_draft", argumentsOf(R"({"id":"1001","move":"QUOTE","angle":"ask-question",
        "instruction":"be brief","prior-draft":"old","model":"grok-4","fresh":"yes"})"));
    ASSERT_EQ(f.drafts.size(), 2u);
    EXPECT_EQ(f.drafts[1].move, OutreachMove::quote);
    EXPECT_EQ(f.drafts[1].angle, ReplyAngle::question);
    EXPECT_EQ(f.drafts[1].instruction, "be brief");
    EXPECT_EQ(f.drafts[1].priorDraft, "old");
    EXPECT_EQ(f.drafts[1].model, "grok-4");
    EXPECT_TRUE(f.drafts[1].fresh);
    f.call("reply_draft", argumentsOf(R"({"postId":"1001","fresh":"sure"})"));
    EXPECT_FALSE(f.drafts.back().fresh);

    // A model that is not a plain id never reaches the writer.
    auto refused = f.call("reply_draft", argumentsOf(R"({"postId":"1001","model":"--help"})"));
    EXPECT_EQ(refused.at("isError"), true);
    // The three are the open request, the full one and the one with "sure"; the refused model
    // added no fourth.
    EXPECT_EQ(f.drafts.size(), 3u);

    // A failed draft answers the writer's error, with the result as data and no check.
    f.nextDraft = {false, std::nullopt, std::nullopt,
                   ErrorEnvelope::plain("GROK_TIMEOUT", "Grok took too long", true)};
    auto failed = f.call("reply_draft", argumentsOf(R"({"postId":"1001"})"));
    EXPECT_EQ(text(failed), "GROK_TIMEOUT: Grok took too long");
    EXPECT_EQ(envelope(failed).at("retryable"), true);
    EXPECT_TRUE(envelope(failed).at("checks").as_array().empty());
    // The post still comes back with the failure, so the caller keeps its context for a retry.
    EXPECT_EQ(envelope(failed).at("data").at("post").at("post").at("postId"), "1001");
}

TEST(MCPReplyVoiceTools, ReplyCommitHandsOffAndUndoes) {
    ReplyToolsFixture f;
    // Two spaces trim to nothing, so the commit is refused before it leaves a lead behind.
    auto blank = f.call("reply_commit", argumentsOf(R"({"postId":"1001","finalText":"  "})"));
    EXPECT_EQ(text(blank), "CLI_USAGE_ERROR: finalText required");
    EXPECT_TRUE(envelope(blank).at("checks").as_array().empty());
    EXPECT_FALSE(f.leadStore->lead("1001"));

    // "text" is accepted for finalText and is trimmed before it becomes the copy text. With no
    // move given, the contact is recorded as a reply.
    auto handed =
        f.call("reply_commit", argumentsOf(R"({"post-id":"1001","text":" Happy to help "})"));
    ASSERT_FALSE(handed.contains("isError")) << text(handed);
    EXPECT_EQ(text(handed), "Reply handoff ready");
    auto result = envelopeData<ReplyCommitResult>(handed);
    EXPECT_EQ(result.openURL, "https://x.com/newcomer/status/1001");
    EXPECT_EQ(result.copyText, "Happy to help");
    ASSERT_TRUE(result.contact);
    EXPECT_EQ(result.contact->move, OutreachMove::reply);
    EXPECT_TRUE(f.leadStore->lead("1001"));

    auto quoted = envelopeData<ReplyCommitResult>(f.call(
        "reply_commit", argumentsOf(R"({"postId":"1001","finalText":"Look","move":"QUOTE"})")));
    ASSERT_TRUE(quoted.contact);
    EXPECT_EQ(quoted.contact->move, OutreachMove::quote);

    // For an undo, "id" names the contact, not the post. The first contact is undone although a
    // second commit on the same post came after it, and the action word is matched without regard
    // to case.
    auto undone =
        f.call("reply_commit", boost::json::object{{"action", "Undo"}, {"id", result.contact->id}});
    EXPECT_EQ(text(undone), "Contact undone");
    EXPECT_EQ(envelope(undone).at("data").at("contact").at("confirmed"), false);
    // An undone contact can no longer be found, so repeating the undo is an error and not a silent
    // success.
    auto again = f.call("reply_commit",
                        boost::json::object{{"action", "undo"}, {"contactId", result.contact->id}});
    EXPECT_EQ(text(again), "CONTACT_NOT_FOUND: Contact not found: " + result.contact->id);
}

TEST(MCPReplyVoiceTools, VoiceSetsTheIdentityEditsAndReads) {
    ReplyToolsFixture f;
    EXPECT_EQ(text(f.call("voice")), "Voice not configured");
    // The handle loses its spaces and its @ and is lowercased, giving "mehere". A call with a
    // handle sets the identity alone: the voice text beside it creates no profile.
    auto named = f.call("voice", argumentsOf(R"({"handle":" @MeHere ","voice":"ignored"})"));
    EXPECT_EQ(text(named), "Identity: @mehere");
    EXPECT_EQ(f.storedHandle(), "mehere");
    EXPECT_FALSE(f.voiceStore->voice().profile);

    // A blank handle is refused and the saved identity stays.
    for (const char* blank : {R"({"handle":""})", R"({"handle":"@ @"})", R"({"handle":"\n"})"}) {
        auto refused = f.call("voice", argumentsOf(blank));
        EXPECT_EQ(text(refused), "CLI_USAGE_ERROR: handle required") << blank;
        // The voice tools' usage errors carry one check, whereas reply_commit's blank text above
        // carries none.
        EXPECT_EQ(envelope(refused).at("checks").as_array().size(), 1u);
        EXPECT_EQ(f.storedHandle(), "mehere") << blank;
    }

    // An edit needs an existing profile, even when the list it brings is empty.
    auto early = f.call("voice", argumentsOf(R"({"style-anchors":[]})"));
    EXPECT_EQ(envelope(early).at("error").at("code"), "VOICE_NOT_CONFIGURED");
    f.learnVoice();
    EXPECT_EQ(text(f.call("voice")), "Voice profile ready");
    // The anchors are split at commas and trimmed, and the empty piece after the last comma is
    // dropped, leaving "short" and "warm". A field the call does not name, here the voice text,
    // keeps its learnt value.
    auto edited =
        f.call("voice", argumentsOf(R"({"styleAnchors":"short, warm ,","offer":"Audits"})"));
    EXPECT_EQ(text(edited), "Voice updated");
    auto profile = f.voiceStore->voice().profile;
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->styleAnchors, (std::vector<std::string>{"short", "warm"}));
    EXPECT_EQ(profile->offer, "Audits");
    EXPECT_EQ(profile->voice, "Plain.");
}

TEST(MCPReplyVoiceTools, VoiceBootstrapLearnsFromTheHandle) {
    ReplyToolsFixture f;
    // An identity is saved first so that a refused call which overwrote it would show.
    ASSERT_TRUE(f.voiceStore->setIdentity("saved").ok());

    // A blank handle reaches neither the store nor the bootstrapper.
    auto blank = f.call("voice_bootstrap", argumentsOf(R"({"handle":" @ "})"));
    EXPECT_EQ(text(blank), "CLI_USAGE_ERROR: handle required");
    EXPECT_EQ(envelope(blank).at("checks").as_array().size(), 1u);
    // The model is checked before the handle is stored, so this refusal leaves the identity alone
    // too.
    auto badModel = f.call("voice_bootstrap", argumentsOf(R"({"handle":"me","model":"x;y"})"));
    EXPECT_EQ(badModel.at("isError"), true);
    EXPECT_TRUE(f.bootstraps.empty());
    EXPECT_EQ(f.storedHandle(), "saved");

    // "@Me" reaches both the bootstrapper and the store as "me", and the saved identity gives way
    // to it.
    auto learnt =
        f.call("voice_bootstrap", argumentsOf(R"({"handle":"@Me","offer-hint":"widgets"})"));
    ASSERT_FALSE(learnt.contains("isError")) << text(learnt);
    EXPECT_EQ(text(learnt), "Voice bootstrapped");
    ASSERT_EQ(f.bootstraps.size(), 1u);
    EXPECT_EQ(f.bootstraps[0].handle, "me");
    EXPECT_EQ(f.bootstraps[0].offerHint, "widgets");
    EXPECT_EQ(f.bootstraps[0].model, "grok-build");
    EXPECT_FALSE(f.bootstraps[0].fresh);
    EXPECT_EQ(f.storedHandle(), "me");
    EXPECT_TRUE(f.voiceStore->voice().profile);

    f.nextBootstrap = {false,        std::nullopt,
                       std::nullopt, std::nullopt,
                       std::nullopt, ErrorEnvelope::fromCatalog("GROK_AUTH_REQUIRED")};
    // With both spellings present the camel-case offerHint wins, so the hint is "a". The number 1
    // counts as true for fresh.
    auto failed =
        f.call("voice_bootstrap",
               argumentsOf(R"({"handle":"me","offerHint":"a","offer-hint":"b","fresh":1})"));
    EXPECT_TRUE(text(failed).starts_with("GROK_AUTH_REQUIRED: ")) << text(failed);
    EXPECT_TRUE(envelope(failed).at("checks").as_array().empty());
    EXPECT_EQ(envelope(failed).at("data").at("success"), false);
    EXPECT_EQ(f.bootstraps.back().offerHint, "a");
    EXPECT_TRUE(f.bootstraps.back().fresh);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
