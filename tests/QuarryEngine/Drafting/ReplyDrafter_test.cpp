/*
 * Checks how a caught post and its context become a drafted reply or quote: the prompt that is
 * built, the clean-up of the answer, the move from the fast service to Grok, and the addresses
 * handed to the user. Answers are built by one helper and served by a fake service or a scripted
 * Grok turn, while the fixture gathers log lines to show which engine ran. A fast answer that can
 * be decoded ends the work, even when the draft is then refused; only a miss leads to Grok.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryEngine/Drafting/ReplyDrafter.h"
#include "tests/QuarryCore/Records/LeadSamples.h"
#include "tests/support/FakeReplyService.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::replydraftertests {
namespace {
namespace QUARRY_UNIT {

using testing::FakeReplyService;
namespace ls = leadsamples;

// Written as an escape so the character can't be confused with a similar dash in the source.
const std::string em = "\u2014";

// Leaves instruction, prior draft, move and angle unset; a test sets the ones it is about.
ReplyDraftGenerationRequest request() {
    VoiceProfile voice{
        "Plain and kind.",  "A CRM for two-person shops.", {"Export first."}, "me", ls::t0, 2,
        VoiceSource::edited};
    std::vector<CaughtPost> prior;
    // Seven posts, p0 to p6, are two more than the prompt takes, and the numbered ids show which
    // ones were left out.
    for (int i = 0; i < 7; ++i) {
        CaughtPost p = ls::minimalCaughtPost();
        p.id = "p" + std::to_string(i);
        prior.push_back(p);
    }
    return ReplyDraftGenerationRequest{
        ls::fullCaughtPost(), ls::fullAccount(), prior,        voice,
        ls::fullHistory(),    std::nullopt,      std::nullopt, std::nullopt,
        std::nullopt,         "grok-4",          false};
}

// Sets move and recommendedMove to the same value, so a test can see that a user's choice replaces
// only the first. The reason has a dash without spaces around it, which tests that form of the
// clean-up in every accepted draft.
std::string answer(const std::string& text, const std::string& angle = "helpful",
                   const std::string& move = "reply") {
    return boost::json::serialize(boost::json::object{{"move", move},
                                                      {"recommendedMove", move},
                                                      {"moveReason", "Short" + em + "direct."},
                                                      {"angle", angle},
                                                      {"text", text}});
}

// The Input JSON of a prompt, parsed.
boost::json::object payloadOf(const std::string& prompt) {
    // The marker is 12 characters long with its newline, so the cut begins at the opening brace.
    auto start = prompt.find("Input JSON:\n") + 12;
    auto end = prompt.find("\n\nReturn STRICT JSON");
    return boost::json::parse(prompt.substr(start, end - start)).as_object();
}

// Returns the same result on every turn until next is replaced, and keeps each request so a test
// can count and compare them.
struct ScriptedGrok {
    std::vector<GrokAskRequest> asked;
    GrokAskResult next;
    GrokTurn turn() {
        return [this](const GrokAskRequest& r) {
            asked.push_back(r);
            return next;
        };
    }
};

class ReplyDrafterTest : public ::testing::Test {
protected:
    ReplyDrafter withService() {
        return ReplyDrafter(*GroqReplyService::make(fake.endpoint(), "", "m", "i"), grok.turn(),
                            logger());
    }
    ReplyDrafter grokOnly() { return ReplyDrafter(grok.turn(), logger()); }
    DraftingLog logger() {
        return [this](std::string_view category, std::string_view message) {
            lines.push_back(std::string(category) + " " + std::string(message));
        };
    }
    // Starts from a blank result so that an error set by an earlier case doesn't carry over. Warm
    // is set because the log line reports it.
    void grokAnswers(std::optional<std::string> text, bool success = true) {
        grok.next = GrokAskResult{};
        grok.next.success = success;
        grok.next.answer = std::move(text);
        grok.next.warm = true;
    }
    FakeReplyService fake;
    ScriptedGrok grok;
    std::vector<std::string> lines;
};

TEST_F(ReplyDrafterTest, ThePromptHoldsThePostAsDataAndOnlyTheLastFivePriorPosts) {
    auto r = request();
    // An instruction of spaces and a newline counts as none, so its key must be absent rather than
    // empty; the prior draft is only trimmed.
    r.instruction = "  \n ";
    r.priorDraft = "  earlier draft ";
    r.move = OutreachMove::quote;
    auto prompt = ReplyDrafter::prompt(r);
    EXPECT_EQ(prompt.rfind(
                  "You draft a manual X outreach reply or quote for Quarry.\n\nInput JSON:\n", 0),
              0u);
    auto payload = payloadOf(prompt);
    ASSERT_EQ(payload.at("priorPosts").as_array().size(), 5u);
    // The last five of p0 to p6 begin at p2, so the two oldest in the list are the ones dropped
    // and the order is kept.
    EXPECT_EQ(payload.at("priorPosts").as_array()[0].at("id"), "p2");
    EXPECT_FALSE(payload.contains("instruction"));
    EXPECT_EQ(payload.at("priorDraft"), "earlier draft");
    EXPECT_EQ(payload.at("requestedMove"), "quote");
    EXPECT_FALSE(payload.contains("requestedAngle"));
    EXPECT_FALSE(payload.contains("model"));
    // The post's own words are a quoted JSON string inside the payload, line breaks escaped.
    EXPECT_EQ(payload.at("post").at("post").at("text").as_string(), ls::fullPost().text);
    // Holds only because the sample text contains characters that JSON escapes; with a plain
    // one-line text the raw words would be found inside the quoted string.
    EXPECT_EQ(prompt.find(ls::fullPost().text), std::string::npos);
    EXPECT_EQ(prompt.find(em), std::string::npos); // the rules name the dashes, never write them
    EXPECT_NE(prompt.find("[em dash]"), std::string::npos);

    // With fewer than five posts all of them are sent, so the cut must not count back past the
    // start of the list.
    r.priorPosts.resize(3);
    EXPECT_EQ(payloadOf(ReplyDrafter::prompt(r)).at("priorPosts").as_array().size(), 3u);
}

TEST_F(ReplyDrafterTest, AnAcceptedDraftIsSanitisedAndTheUsersChoicesWin) {
    auto r = request();
    r.move = OutreachMove::quote;
    r.angle = ReplyAngle::question;
    fake.answerNext(answer("Try this " + em + " export first."));
    auto result = withService().draft(r);
    ASSERT_TRUE(result.success);
    // The user's quote and question replace the answer's reply and helpful, but the recommendation
    // stays the model's. A dash becomes a full stop and the next letter a capital, with spaces
    // around it or without: "Short" and "direct." joined by a dash turn into "Short. Direct."
    EXPECT_EQ(*result.generation,
              (ReplyDraftGeneration{OutreachMove::quote, OutreachMove::reply, "Short. Direct.",
                                    ReplyAngle::question, "Try this. Export first."}));
    // The raw answer keeps its dashes; only the generation is cleaned.
    EXPECT_EQ(result.rawAnswer, answer("Try this " + em + " export first."));
    EXPECT_TRUE(grok.asked.empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("reply draft engine=groq ok=true ms=", 0), 0u);
    EXPECT_EQ(fake.prompts().at(0), ReplyDrafter::prompt(r));
}

TEST_F(ReplyDrafterTest, ADecodedFastAnswerIsFinalEvenWhenItsTextIsEmpty) {
    // Nothing but dashes and white space, so the text is empty only after the clean-up. A check
    // made before it would let this through.
    fake.answerNext(answer(" " + em + " \n " + em + "  "));
    auto result = withService().draft(request());
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.generation);
    EXPECT_EQ(result.error->code, "REPLY_DRAFT_FAILED");
    EXPECT_EQ(result.error->message, "Reply draft text was empty.");
    // Another attempt may well produce text, so the caller is told it can retry.
    EXPECT_TRUE(result.error->retryable);
    EXPECT_TRUE(grok.asked.empty());
}

TEST_F(ReplyDrafterTest, AFastServiceMissFallsBackToAFreshGrokTurn) {
    // The words before the JSON show that Grok's answer, too, may have text around its object.
    grokAnswers("Here: " + answer("From grok."));
    fake.answerNext(answer("x", "soft mention")); // not one of the five angles
    auto decodeMiss = withService().draft(request());
    ASSERT_TRUE(decodeMiss.success);
    EXPECT_EQ(decodeMiss.generation->text, "From grok.");
    fake.replyNext({502, ""});
    withService().draft(request());
    // Two drafts write two lines each, a miss and then the Grok turn. The operator composer
    // differs here: it logs the miss alone.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "reply draft engine=groq miss (decode_failed); falling back to grok");
    EXPECT_EQ(lines[1].rfind("reply draft engine=grok warm=true reused=false ok=true ms=", 0), 0u);
    EXPECT_EQ(lines[2], "reply draft engine=groq miss (GROQ_HTTP_502); falling back to grok");

    ASSERT_EQ(grok.asked.size(), 2u);
    GrokAskRequest expected;
    expected.prompt = ReplyDrafter::prompt(request());
    expected.contextId = "reply-draft";
    expected.model = "grok-4";
    expected.fresh = true; // whatever the request said
    expected.preferWarm = true;
    expected.allowColdFallback = true;
    expected.callKind = GrokCallKind::draft;
    EXPECT_EQ(grok.asked[0], expected);
}

TEST_F(ReplyDrafterTest, GrokOutcomes) {
    ErrorEnvelope quota{"GROK_QUOTA_EXCEEDED", "Out of quota.", std::nullopt,
                        std::nullopt,          false,           false,
                        std::nullopt,          std::nullopt};
    struct Case {
        std::optional<std::string> answer;
        // Whether the turn succeeded, not the draft: rows with true here still fail when the
        // answer can't be used.
        bool success;
        std::optional<ErrorEnvelope> error;
        // Empty means the draft is expected to succeed, so the table needs no separate column for
        // that.
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {answer("Fine."), true, std::nullopt, std::nullopt},
        {"plain words", true, std::nullopt, "Grok returned non-JSON reply draft payload."},
        {std::nullopt, true, std::nullopt, "Grok returned non-JSON reply draft payload."},
        {answer("  "), true, std::nullopt, "Reply draft text was empty."},
        {"partial", false, quota, "Out of quota."},
        {std::nullopt, false, std::nullopt, "Reply draft generation failed."},
    };
    for (const auto& c : cases) {
        grokAnswers(c.answer, c.success);
        // Must follow grokAnswers, which replaces the whole result and would wipe the error.
        grok.next.error = c.error;
        auto result = grokOnly().draft(request());
        EXPECT_EQ(result.success, !c.message);
        // The raw answer is kept for failed turns and unreadable text as well, and stays empty
        // when the turn gave none.
        EXPECT_EQ(result.rawAnswer, c.answer);
        EXPECT_EQ(result.error ? std::optional(result.error->message) : std::nullopt, c.message);
        if (c.error) {
            EXPECT_EQ(result.error, c.error);
        }
    }
    // One Grok line per draft, failures included; no fast-service line.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (const auto& line : lines) EXPECT_EQ(line.rfind("reply draft engine=grok warm=", 0), 0u);
    // The last row is a failed turn without an error of its own, and its line must still say so.
    EXPECT_NE(lines.back().find(" ok=false "), std::string::npos);
}

TEST(ReplyDrafterAddresses, TargetAndQuoteAddressesComeFromTheCheckedHandOffAddress) {
    CaughtPost post = ls::fullCaughtPost();
    EXPECT_EQ(ReplyDrafter::targetURL(post), "https://x.com/acme/status/1900");
    // A blank stored address is treated as missing, and the post's usual status address is given
    // in its place.
    post.post.url = "  ";
    EXPECT_EQ(ReplyDrafter::targetURL(post), "https://x.com/acme/status/1900");
    // A stored address that is not X's is never handed on.
    post.post.url = "https://evil.example.com/acme/status/1900";
    EXPECT_EQ(ReplyDrafter::targetURL(post), "https://x.com/acme/status/1900");
    // An accepted address is passed on as stored, query string included, and not rebuilt.
    post.post.url = "https://x.com/acme/status/1900?s=20&t=a";
    EXPECT_EQ(ReplyDrafter::targetURL(post), "https://x.com/acme/status/1900?s=20&t=a");
    // The characters ?, = and & are percent-encoded, because otherwise "&t=a" would be read as a
    // parameter of the intent address itself. Colons and slashes can stay as they are.
    EXPECT_EQ(ReplyDrafter::quoteURL(post),
              "https://x.com/intent/tweet?url=https://x.com/acme/status/1900%3Fs%3D20%26t%3Da");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::replydraftertests
