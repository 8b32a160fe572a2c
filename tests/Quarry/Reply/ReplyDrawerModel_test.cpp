/*
 * Drives a reply drawer's model against a real lead store and reply service, with a drafter that
 * records each request and returns a fixed text. Opening a post starts a draft on a worker, so the
 * tests wait for isDrafting() to fall before they look at the result. A hand-off then copies the
 * text and records a contact in the store, and the repeat-contact warning is worked out from that
 * contact and a clock the tests move. Clock, pasteboard and URL opener are shared between fixture
 * and model, so a test can set or inspect them directly.
 */
#include "Quarry/Reply/ReplyDrawerModel.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QtCore/QLocale>

#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/FakePasteboard.h"
#include "Quarry/Platform/FakeUrlOpener.h"
#include "Quarry/Platform/UrlOpener.h"
#include "QuarryCore/Reply/ReplyDraftGenerationRequest.h"
#include "QuarryCore/Voice/VoiceBootstrapRequest.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Platform/Files.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::sinceEpoch;

// A caught post in a fresh QUARRY_HOME, a learnt voice, and a writer that answers as told (the
// generation service is the one part outside this machine).
class ReplyDrawerModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Posts 1001 and 1002 are in the store from here on. Post 404 is not, which is what makes
        // its draft fail in a later test.
        testing::savedMonitor(*fixture.leadStore, "m1", "Design");
        testing::catchPost(*fixture.leadStore, "m1",
                           {"1001", "newcomer", "who makes widgets?", 5000});
        testing::catchPost(*fixture.leadStore, "m1", {"1002", "other", "any widget tips?", 5000});
        ASSERT_TRUE(fixture.voiceStore
                        ->applyBootstrap(VoiceBootstrapGeneration{"Plain.", "Widgets.", {"a"}},
                                         "me", sinceEpoch(10))
                        .ok());
        // The clock and drafter are in the configuration before fixture.backend() is called for
        // the model below.
        fixture.configuration.clock = [this] { return clock->now(); };
        fixture.configuration.replyDrafter = [this](const ReplyDraftGenerationRequest& r) {
            // Drafts run on workers, sometimes two at once, so the list is locked here and
            // wherever a test reads it.
            std::lock_guard lock(mutex);
            requests.push_back(r);
            // The spaces and line break around the text are deliberate: the pasteboard later has
            // to hold "Try the export first." without them. "asked" is the reason that the
            // suggestion line quotes.
            return ReplyDraftGenerationResult{
                true,
                ReplyDraftGeneration{OutreachMove::reply, OutreachMove::reply, "asked",
                                     ReplyAngle::helpful, "  Try the export first.  \n"},
                std::nullopt, std::nullopt};
        };
        model = std::make_unique<ReplyDrawerModel>(fixture.backend(), clock, pasteboard, opener);
    }

    // Pre-warm and draft tasks end before the next test, so that none is left running at exit.
    void TearDown() override {
        // The model goes first, so a draft that ends during the wait has no drawer left to change;
        // processEvents then delivers what the finished tasks queued.
        model.reset();
        ASSERT_TRUE(AsyncBridge::waitForIdle(30'000));
        QCoreApplication::processEvents();
    }

    // Builds the post as the drawer is handed it, separately from what the store caught, so an id
    // the store does not know can be opened too.
    TweetData post(const std::string& id, const std::string& handle) {
        return testing::tweet({id, handle, "who makes widgets?", 5000});
    }

    // Waits for the draft to end, whether well or badly, so a caller that needs a text must check
    // for it. A failed ASSERT here leaves this helper, not the calling test.
    void openAndWait(const std::string& id, const std::string& handle) {
        model->open(id, post(id, handle));
        ASSERT_TRUE(testing::waitUntil([&] { return !model->isDrafting(); }));
    }

    testing::BackendFixture fixture;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(sinceEpoch(1'000'000));
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
    std::mutex mutex;
    std::vector<ReplyDraftGenerationRequest> requests;
    // Declared last and so destroyed first, before the fixture, mutex and request list that its
    // drafts use.
    std::unique_ptr<ReplyDrawerModel> model;
};

TEST_F(ReplyDrawerModelTest, OpeningDraftsAndADraftForAnotherPostIsIgnored) {
    model->open("1001", post("1001", "newcomer"));
    EXPECT_TRUE(model->isDrafting());
    EXPECT_EQ(model->statusLine().toStdString(), "Drafting in your voice\u2026");

    ReplyDraftResult stray{};
    stray.success = true;
    stray.draft = ReplyDraft{"1002", OutreachMove::quote, OutreachMove::quote,
                             "",     ReplyAngle::helpful, "for the other post"};
    // The second argument names the post the result is for. It is 1002 while 1001 is open, so the
    // result is dropped and the drawer goes on waiting for its own draft.
    model->applyDraftResult(stray, "1002");
    EXPECT_TRUE(model->isDrafting());
    EXPECT_FALSE(model->hasDraft());

    ASSERT_TRUE(testing::waitUntil([&] { return !model->isDrafting(); }));
    ASSERT_TRUE(model->hasDraft());
    EXPECT_NE(model->draftText().toStdString(), "for the other post");
    EXPECT_EQ(model->move(), OutreachMove::reply);
    EXPECT_EQ(model->statusLine(), QString());

    // After closing, a late result changes nothing.
    model->close();
    // This time the id matches the post that was open, so it is the closed drawer that turns the
    // result away.
    model->applyDraftResult(stray, "1001");
    EXPECT_FALSE(model->isOpen());
    EXPECT_FALSE(model->hasDraft());
}

TEST_F(ReplyDrawerModelTest, AFailedDraftShowsItsErrorInPlaceOfTheDraftingLine) {
    model->open("404", post("404", "ghost"));
    ASSERT_TRUE(testing::waitUntil([&] { return !model->isDrafting(); }));
    EXPECT_FALSE(model->hasDraft());
    EXPECT_FALSE(model->errorText().isEmpty());
    EXPECT_TRUE(model->statusIsError());
    EXPECT_EQ(model->statusLine(), model->errorText());

    ReplyDraftResult bare{};
    bare.success = false;
    // Post 404 is still open, so a result applied by hand is accepted even though no draft is
    // pending. It carries no error text, which brings out the general message.
    model->applyDraftResult(bare, "404");
    EXPECT_EQ(model->errorText().toStdString(), "Draft failed.");
}

TEST_F(ReplyDrawerModelTest, InstructionsAndMovesShapeTheRequest) {
    openAndWait("1001", "newcomer");
    model->setInstruction(QStringLiteral("  \n "));
    // A blank instruction starts no draft and stays in the field. Choosing the move already in
    // force, below, asks for nothing either; otherwise the count of three requests would not hold.
    model->submitInstruction();
    EXPECT_EQ(model->instructionText().toStdString(), "  \n ");
    model->setMove(OutreachMove::reply);

    model->setDraftText(QStringLiteral("my edit"));
    model->setInstruction(QStringLiteral("  shorter "));
    // The instruction is sent trimmed, "  shorter " as "shorter", along with the edited text as
    // the prior draft, and the field is emptied at once.
    model->submitInstruction();
    EXPECT_EQ(model->instructionText(), QString());
    // The second draft must end before the third is asked for, or requests[1] and requests[2]
    // could be recorded the other way round.
    ASSERT_TRUE(testing::waitUntil([&] { return !model->isDrafting(); }));
    model->setMove(OutreachMove::quote);
    ASSERT_TRUE(testing::waitUntil([&] {
        std::lock_guard lock(mutex);
        return requests.size() == 3;
    }));
    ASSERT_TRUE(AsyncBridge::waitForIdle(30'000));
    std::lock_guard lock(mutex);
    EXPECT_EQ(requests[1].instruction, std::optional<std::string>("shorter"));
    EXPECT_EQ(requests[1].priorDraft, std::optional<std::string>("my edit"));
    EXPECT_EQ(requests[2].move, std::optional<OutreachMove>(OutreachMove::quote));
    // A change of move drafts from scratch: neither the earlier instruction nor the current text
    // goes with it.
    EXPECT_EQ(requests[2].instruction, std::nullopt);
    EXPECT_EQ(requests[2].priorDraft, std::nullopt);
}

// The store keeps the contact to the second; the click that made it, at a fraction of one, is
// still the drawer's own and is not warned about.
TEST_F(ReplyDrawerModelTest, TheContactMadeAtAFractionOfASecondIsNotWarnedAbout) {
    // The click falls at 1'000'000.654321 s and the stored contact reads 1'000'000 s. Comparing
    // the two exactly would take the drawer's own contact for an earlier one.
    clock->set(
        Timestamp::fromMicroseconds(sinceEpoch(1'000'000).microsecondsSince1970() + 654'321));
    openAndWait("1001", "newcomer");
    model->commitAndCopy();
    ASSERT_TRUE(model->contactHistory().has_value());
    EXPECT_EQ(model->contactHistory()->count, 1);
    EXPECT_EQ(model->contactWarning(), std::nullopt);
}

TEST_F(ReplyDrawerModelTest, CommitAndCopyRecordsOneContactAndTheWarningAgesWithTheClock) {
    openAndWait("1001", "newcomer");
    EXPECT_EQ(model->contactWarning(), std::nullopt);
    std::vector<QString> recorded;
    QObject::connect(model.get(), &ReplyDrawerModel::contactRecorded,
                     [&](const QString& accountId) { recorded.push_back(accountId); });
    model->commitAndCopy();
    EXPECT_EQ(pasteboard->writes, 1);
    EXPECT_EQ(pasteboard->last, "Try the export first.");
    EXPECT_TRUE(model->justCopied());
    EXPECT_EQ(model->commitErrorText(), QString());
    ASSERT_TRUE(model->contactHistory().has_value());
    EXPECT_EQ(model->contactHistory()->count, 1);

    // Asks the service itself, so the count shows a contact in the store and not merely in the
    // model.
    const auto history =
        fixture.backend().replies().contactHistory(model->contactHistory()->accountId);
    EXPECT_EQ(history.count, 1);
    EXPECT_EQ(recorded,
              (std::vector<QString>{QString::fromStdString(model->contactHistory()->accountId)}));
    // Exact equality holds because the fixture's clock stands on a whole second, so the store has
    // no fraction to drop.
    EXPECT_EQ(history.lastContactedAt, clock->now());
    // The drawer whose hand-off made the contact does not warn about it; opened again, it does.
    EXPECT_EQ(model->contactWarning(), std::nullopt);
    const auto committed = clock->now();
    // The flash ends by itself, without the fake clock being moved.
    ASSERT_TRUE(testing::waitUntil([&] { return !model->justCopied(); }));
    // The browser the same press opened may hide the flash: "Copied" holds while the draft is
    // the text copied, and goes with the first edit.
    EXPECT_EQ(model->copyTitle().toStdString(), "Copied");
    model->setDraftText("Try the export first!");
    EXPECT_EQ(model->copyTitle().toStdString(), "Copy & open");
    // Opening again ends the exemption for the drawer's own contact. The history is waited for
    // separately, as the end of the draft does not show that it has been loaded.
    openAndWait("1001", "newcomer");
    ASSERT_TRUE(testing::waitUntil([&] { return model->contactHistory().has_value(); }));

    struct Case {
        double after;
        std::optional<std::string> warning;
    };
    // Ages are rounded down: 50 hours is 180'000 s, two full days and two hours, so "2d". At
    // 259'199 s the third day is one second short and the warning still shows; at 259'200 s,
    // exactly three days, it is gone.
    const std::vector<Case> cases = {
        {0, "You contacted @newcomer just now. Still want to?"},
        {59, "You contacted @newcomer just now. Still want to?"},
        {60, "You contacted @newcomer 1m ago. Still want to?"},
        {50 * 3'600, "You contacted @newcomer 2d ago. Still want to?"},
        {259'199, "You contacted @newcomer 2d ago. Still want to?"},
        {259'200, std::nullopt},
        {400'000, std::nullopt},
    };
    for (const auto& c : cases) {
        // Moving the clock is enough to change the answer, so the warning follows the time at
        // which it is asked for. Each case counts from the commit, not from the case before.
        clock->set(committed.addingSeconds(c.after));
        EXPECT_EQ(model->contactWarning(), c.warning) << c.after;
    }

    model->openOnX();
    // One link in the list means that commitAndCopy opened nothing; copyAndOpen is the call that
    // does both.
    EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://x.com/newcomer/status/1001"}));
}

// The browser is handed the post through a real file; a file where its folder should be makes
// the hand-over fail, and the hand-off line says so beside any failed commit, once.
TEST_F(ReplyDrawerModelTest, APostTheBrowserWasNotGivenIsSaid) {
    const auto blocked = fixture.home.root() / "blocked";
    ASSERT_TRUE(Files::writeAtomically(blocked, "a file, not a folder"));
    const auto sink = fixture.home.root() / "opened.txt";
    struct Case {
        std::filesystem::path sink;
        bool blankDraft;
        std::string line;
    };
    const std::string failure = ReplyDrawerModel::openFailure;
    // The cases are a hand-over that works, one that fails alone, and one that fails together with
    // the commit, where the two messages are joined by a space.
    const std::vector<Case> cases = {
        {sink, false, ""},
        {blocked / "opened.txt", false, failure},
        {blocked / "opened.txt", true, "finalText required " + failure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sink.string() + (c.blankDraft ? " blank" : ""));
        // Each case gets a drawer of its own, so that no error line carries over from the one
        // before.
        ReplyDrawerModel drawer(fixture.backend(), clock, pasteboard,
                                std::make_shared<FileSinkUrlOpener>(c.sink.string()));
        drawer.open("1001", post("1001", "newcomer"));
        ASSERT_TRUE(testing::waitUntil([&] { return !drawer.isDrafting(); }));
        if (c.blankDraft) drawer.setDraftText(QStringLiteral("  "));
        drawer.copyAndOpen();
        EXPECT_EQ(drawer.commitErrorText().toStdString(), c.line);
        // A second try that fails again does not say it twice.
        drawer.openOnX();
        EXPECT_EQ(drawer.commitErrorText().toStdString(), c.line);
    }
    // Only the first case reaches this file, and it does so twice, by copyAndOpen and then by
    // openOnX.
    EXPECT_EQ(Files::read(sink).bytes,
              "https://x.com/newcomer/status/1001\nhttps://x.com/newcomer/status/1001\n");
}

TEST_F(ReplyDrawerModelTest, AFailedCommitStillCopiesAndSaysSo) {
    openAndWait("1001", "newcomer");
    // The store refuses a reply with no text.
    model->setDraftText(QStringLiteral("  "));
    model->commitAndCopy();
    // The blank text is copied just as it stands: a refused commit does not hold back the copy.
    EXPECT_EQ(pasteboard->last, "  ");
    EXPECT_EQ(model->commitErrorText().toStdString(), "finalText required");
    EXPECT_EQ(model->contactHistory()->count, 0);

    // The next good hand-off clears it.
    model->setDraftText(QStringLiteral("Try it."));
    model->commitAndCopy();
    EXPECT_EQ(model->commitErrorText(), QString());
    EXPECT_EQ(model->contactHistory()->count, 1);
}

TEST_F(ReplyDrawerModelTest, ThePanelsTextsFollowThePostTheDraftAndTheCopy) {
    auto shown = post("1001", "newcomer");
    shown.authorFollowers = 1'300'000;
    shown.verified = true;
    model->open("1001", shown);
    auto card = model->card();
    EXPECT_EQ(card.value("author").toString().toStdString(), "@newcomer");
    EXPECT_EQ(card.value("handle").toString().toStdString(), "@newcomer");
    EXPECT_TRUE(card.value("verified").toBool());
    // The grouping of digits depends on the machine's locale, so the expected text is built with
    // the same QLocale call.
    EXPECT_EQ(card.value("followers").toString(),
              QLocale().toString(qlonglong(1'300'000)) + " followers");
    EXPECT_EQ(model->suggestion(), QString());
    EXPECT_EQ(model->copyTitle().toStdString(), "Copy & open");
    ASSERT_TRUE(testing::waitUntil([&] { return !model->isDrafting(); }));
    EXPECT_EQ(model->suggestion().toStdString(), "Grok suggests Reply: asked");
    EXPECT_EQ(model->statusLine(), QString());

    // A chip asks by its instruction; "Regenerate" asks with none; an unknown label asks nothing.
    EXPECT_EQ(model->chipLabels(),
              (QStringList{"Shorten", "Polish", "More casual", "Less salesy", "Regenerate"}));
    // Two of the three taps lead to a request, and with the one from opening that makes three.
    // Nothing waits between the taps, so the drafts overlap.
    model->tapChip("Less salesy");
    model->tapChip("Regenerate");
    model->tapChip("Louder");
    ASSERT_TRUE(AsyncBridge::waitForIdle(30'000));
    {
        // The braces release the lock before the next open, whose draft needs it on a worker. The
        // opening draft had already ended before the taps, so it is surely requests[0].
        std::lock_guard lock(mutex);
        ASSERT_EQ(requests.size(), 3u);
        // The two drafts run on workers at once, so they may reach the drafter in either order.
        std::multiset<std::optional<std::string>> asked{requests[1].instruction,
                                                        requests[2].instruction};
        EXPECT_EQ(asked, (std::multiset<std::optional<std::string>>{
                             std::nullopt, std::optional<std::string>("make it less salesy")}));
    }

    model->commitAndCopy();
    EXPECT_EQ(model->copyTitle().toStdString(), "Copied");
    EXPECT_EQ(model->copyIcon().toStdString(), "checkmark");

    shown.authorFollowers.reset();
    shown.displayName = "";
    // Opening another post without closing first also ends the "Copied" state of the last one.
    model->open("1002", shown);
    card = model->card();
    EXPECT_EQ(card.value("author").toString(), QString());
    EXPECT_EQ(card.value("followers").toString(), QString());
    EXPECT_EQ(model->copyTitle().toStdString(), "Copy & open");
}

TEST(ReplyTimeAgo, NeverADate) {
    const auto now = sinceEpoch(10'000'000);
    // The pairs sit on both sides of each change of unit: 3'599 s is 59 full minutes, 3'600 s is
    // "1h ago". A time five seconds ahead of now reads "just now", and days go on counting at 30
    // with no switch to a date.
    const std::vector<std::pair<double, std::string>> cases = {
        {-5, "just now"},  {59, "just now"},    {60, "1m ago"},     {3'599, "59m ago"},
        {3'600, "1h ago"}, {86'399, "23h ago"}, {86'400, "1d ago"}, {30 * 86'400, "30d ago"}};
    for (const auto& [elapsed, text] : cases)
        EXPECT_EQ(replyTimeAgo(now.addingSeconds(-elapsed), now).toStdString(), text) << elapsed;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
