/*
 * Drives the backend's reply side from drafting a text to committing it, undoing the contact and
 * learning a voice. Posts are caught in SetUp and drafts come from two doubles: a fake reply
 * service first, then a canned Grok result when that service fails. A commit touches two stores,
 * starring the post in the lead store and logging a contact in the contact store, and the tests
 * check what remains when one step fails. Changes to f.configuration are made before f.backend()
 * is called.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Drafting/ReplyDrafter.h"
#include "QuarryEngine/Reply/GroqReplyService.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"
#include "tests/support/FakeReplyService.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace testing;

const std::string em = "\xE2\x80\x94"; // an em dash

// A model answer in the JSON shape the drafter reads. The same shape serves as the fake service's
// answer and as Grok's, so both routes can be compared by their text alone.
std::string draftAnswer(const std::string& text) {
    return boost::json::serialize(
        boost::json::object{{"move", "reply"},
                            {"recommendedMove", "reply"},
                            {"moveReason", "They asked " + em + " directly"},
                            {"angle", "helpful"},
                            {"text", text}});
}

class RepliesTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedMonitor(*f.leadStore, "m1", "Design");
        catchPost(*f.leadStore, "m1", {"1001", "newcomer", "who makes widgets?", 5000});
        // The stored address came from a model's answer: never opened.
        catchPost(*f.leadStore, "m1",
                  {"1002", "shop", "widgets wanted", 5000, {}, {}, {}, "https://evil.example/x"});
        // The drafter is moved into the outer lambda, but its Grok callback keeps a pointer to
        // this fixture. It may therefore run only while the fixture is alive, and it reads
        // grokNext at call time, so a test can change the result between drafts.
        f.configuration.replyDrafter =
            [drafter = ReplyDrafter(
                 *GroqReplyService::make(service.endpoint(), "", "m", "i"),
                 [this](const GrokAskRequest& r) {
                     grokAsked.push_back(r);
                     return grokNext;
                 },
                 [](std::string_view, std::string_view) {})](const ReplyDraftGenerationRequest& r) {
                return drafter.draft(r);
            };
    }
    // Saves through the store in the fixture, not through a backend; a backend that was built
    // earlier still sees the voice.
    void learnVoice() {
        ASSERT_TRUE(f.voiceStore
                        ->applyBootstrap(VoiceBootstrapGeneration{"Plain.", "Widgets.", {}}, "me",
                                         sinceEpoch(10))
                        .ok());
    }
    ReplyDraftRequest draftRequest(std::string postId) {
        return ReplyDraftRequest{std::move(postId), {}, {}, {}, {}, "grok-4", false};
    }
    // Declared first and so destroyed last: the configuration in it holds the drafter, whose
    // callback refers to the members below.
    BackendFixture f;
    FakeReplyService service;
    // Each request that reached Grok, in order; empty means the reply service was enough.
    std::vector<GrokAskRequest> grokAsked;
    // Returned for each Grok call until a test changes it, so leftovers from one step carry into
    // the next.
    GrokAskResult grokNext{};
};

TEST_F(RepliesTest, DraftThroughTheReplyServiceThenGrokFresh) {
    auto backend = f.backend();
    // No voice has been stored yet, so drafting is refused, but the answer still names the account
    // behind the post.
    auto noVoice = backend.replies().replyDraft(draftRequest("1001"));
    EXPECT_FALSE(noVoice.success);
    EXPECT_EQ(noVoice.error->code, "VOICE_NOT_CONFIGURED");
    ASSERT_TRUE(noVoice.account);
    EXPECT_EQ(noVoice.account->handle, "newcomer");

    learnVoice();
    service.answerNext(draftAnswer("Try this " + em + " export first."));
    auto fast = backend.replies().replyDraft(draftRequest("1001"));
    ASSERT_TRUE(fast.success) << (fast.error ? fast.error->message : "");
    EXPECT_EQ(fast.draft->postId, "1001");
    // The dash between two words comes back as a full stop with the next word capitalised, so the
    // draft is not the model's text word for word.
    EXPECT_EQ(fast.draft->text, "Try this. Export first.");
    EXPECT_TRUE(grokAsked.empty());

    // The reply service fails: Grok answers, always in a fresh conversation.
    service.replyNext({502, ""});
    grokNext.success = true;
    // Only marks the canned result. The check on fresh below looks at the request that was sent,
    // so this flag cannot satisfy it.
    grokNext.warm = true;
    grokNext.answer = draftAnswer("From grok.");
    auto fallback = backend.replies().replyDraft(draftRequest("1001"));
    ASSERT_TRUE(fallback.success);
    EXPECT_EQ(fallback.draft->text, "From grok.");
    ASSERT_EQ(grokAsked.size(), 1u);
    EXPECT_TRUE(grokAsked[0].fresh);

    // Both fail: the drafter's error.
    service.replyNext({502, ""});
    // The answer has to be cleared along with the flag, because grokNext still holds the draft
    // from the previous step.
    grokNext.success = false;
    grokNext.answer.reset();
    auto failed = backend.replies().replyDraft(draftRequest("1001"));
    EXPECT_FALSE(failed.success);
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.post && failed.contactHistory);

    // Here "404" is a post id that was never caught, not a status code.
    auto missing = backend.replies().replyDraft(draftRequest("404"));
    EXPECT_EQ(missing.error->code, "POST_NOT_FOUND");
    EXPECT_EQ(missing.error->message, "Caught post not found: 404");
}

TEST_F(RepliesTest, CommitStarsRecordsAndOpensTheCheckedAddress) {
    auto backend = f.backend();
    // A text of nothing but whitespace is refused before the star is set, which is why no lead
    // exists afterwards.
    auto blank =
        backend.replies().replyCommit({"1001", " \n ", OutreachMove::reply}, sinceEpoch(6000));
    EXPECT_EQ(blank.error->code, "CLI_USAGE_ERROR");
    EXPECT_FALSE(f.leadStore->lead("1001"));

    auto reply = backend.replies().replyCommit({"1001", "  Happy to help  ", OutreachMove::reply},
                                               sinceEpoch(6000));
    ASSERT_TRUE(reply.success);
    EXPECT_EQ(reply.openURL, "https://x.com/newcomer/status/1001");
    // The surrounding spaces are trimmed once for both uses: the text to copy and the draftText
    // kept with the contact.
    EXPECT_EQ(reply.copyText, "Happy to help");
    ASSERT_TRUE(reply.lead);
    EXPECT_EQ(reply.lead->starredAt, sinceEpoch(6000));
    EXPECT_EQ(reply.contact->source, ContactSource::copyReply);
    EXPECT_EQ(reply.contact->draftText, "Happy to help");
    // Only the prefix, made of handle and post id, is fixed. The rest has to differ between
    // commits, as the second reply to the same post shows below.
    EXPECT_TRUE(reply.contact->id.starts_with("contact-newcomer-1001-"));
    EXPECT_TRUE(reply.reply->postReplied);

    auto again =
        backend.replies().replyCommit({"1001", "More", OutreachMove::reply}, sinceEpoch(6001));
    EXPECT_NE(again.contact->id, reply.contact->id);
    EXPECT_EQ(again.reply->postReplyCount, 2);

    // A stored address that is not X's is replaced by the permalink, inside the intent too.
    auto quote =
        backend.replies().replyCommit({"1002", "Look", OutreachMove::quote}, sinceEpoch(6002));
    EXPECT_EQ(quote.openURL, "https://x.com/intent/tweet?url=https://x.com/shop/status/1002");
    // The same post opened for a reply gives the plain permalink; the intent address above belongs
    // to the quote move.
    EXPECT_EQ(*backend.replies().replyOpenURL("1002", OutreachMove::reply),
              "https://x.com/shop/status/1002");
    const auto missing = backend.replies().replyOpenURL("404", OutreachMove::reply);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, "POST_NOT_FOUND");
}

// An undo withdraws the contact but not the star: the contact comes back unconfirmed, the post no
// longer counts as replied and the account's history count drops to 0, while the lead remains.
TEST_F(RepliesTest, UndoRetractsOnceThenFindsNothing) {
    auto backend = f.backend();
    auto committed =
        backend.replies().replyCommit({"1001", "Hi", OutreachMove::reply}, sinceEpoch(6000));
    ASSERT_TRUE(committed.success);
    const auto id = committed.contact->id;

    auto undone = backend.replies().contactUndo(id, sinceEpoch(6100));
    ASSERT_TRUE(undone.success);
    EXPECT_FALSE(undone.contact->confirmed);
    EXPECT_FALSE(undone.reply->postReplied);
    ASSERT_TRUE(undone.lead); // still starred
    EXPECT_EQ(f.contactStore->history("newcomer").count, 0);

    // Undoing twice and undoing an id that never existed end in the same error, so a caller cannot
    // tell the two apart.
    for (const std::string& again : {id, std::string("contact-unknown")}) {
        auto r = backend.replies().contactUndo(again, sinceEpoch(6200));
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.error->code, "CONTACT_NOT_FOUND");
        EXPECT_EQ(r.error->message, "Contact not found: " + again);
    }
}

TEST_F(RepliesTest, ContactThatCannotBeSavedIsReportedAndTheStarStays) {
    // A file where the contacts folder should be: every contact save fails.
    std::filesystem::create_directories(f.home.root());
    { std::ofstream(f.home.root() / "Contacts") << "not a folder"; }
    // Opened after the blocking file is in place and handed to the configuration before the
    // backend is built, so both saves below go through it.
    auto contacts = std::make_shared<ContactStore>(f.home.root());
    f.configuration.contactStore = contacts;
    auto backend = f.backend();

    auto commit =
        backend.replies().replyCommit({"1001", "Hi", OutreachMove::reply}, sinceEpoch(6000));
    EXPECT_FALSE(commit.success);
    ASSERT_TRUE(commit.error);
    EXPECT_TRUE(commit.error->code.starts_with("STORAGE_")) << commit.error->code;
    EXPECT_FALSE(commit.contact);
    // The star is set before the contact is logged and is not rolled back when logging fails.
    ASSERT_TRUE(f.leadStore->lead("1001"));

    auto recorded = backend.leads().leadReplyRecord("1001", "by hand", sinceEpoch(6100));
    EXPECT_FALSE(recorded.success);
    ASSERT_TRUE(recorded.error);
    EXPECT_TRUE(recorded.error->code.starts_with("STORAGE_")) << recorded.error->code;
    // The contact that failed to save must not linger in the store's memory either.
    EXPECT_EQ(contacts->history("newcomer").contacts.size(), 0u);
}

TEST_F(RepliesTest, IdentityAndBootstrap) {
    int calls = 0;
    // Fails on the first call and succeeds from the second on, so one backend can go through both
    // outcomes. It captures calls by reference and must not be used after this test returns.
    f.configuration.voiceBootstrapper = [&](const VoiceBootstrapRequest&) {
        ++calls;
        if (calls == 1) return VoiceBootstrapResult{false, {}, {}, {}, "garbage", std::nullopt};
        return VoiceBootstrapResult{
            true, {}, {}, VoiceBootstrapGeneration{"Dry.", "Tools.", {}}, "ok", std::nullopt};
    };
    auto backend = f.backend();
    // With no profile to edit, the update is not an error: it succeeds with the value false.
    EXPECT_FALSE(
        backend.replies().voiceUpdate(VoiceUpdateRequest{"x", {}, {}}, sinceEpoch(1)).value());

    // The handle is trimmed, loses its @ and is lowercased, so " @Me " is stored as "me". Below,
    // identitySet turns "@Other" into "other" in the same way.
    auto failed = backend.replies().voiceBootstrap({" @Me ", {}, "grok-4", false}, sinceEpoch(100));
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.error->code, "VOICE_BOOTSTRAP_FAILED");
    EXPECT_TRUE(failed.error->retryable);
    EXPECT_EQ(failed.rawAnswer, "garbage");
    EXPECT_EQ(failed.identity->handle, "me"); // stored even though the bootstrap failed
    EXPECT_FALSE(backend.replies().voiceGet().profile);

    auto learnt = backend.replies().voiceBootstrap({"me", {}, "grok-4", false}, sinceEpoch(200));
    ASSERT_TRUE(learnt.success);
    EXPECT_EQ(backend.replies().voiceGet().profile->voice, "Dry.");
    EXPECT_EQ(backend.replies().identitySet("@Other").value().identity.handle, "other");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
