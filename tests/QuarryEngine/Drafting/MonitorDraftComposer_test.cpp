/*
 * Checks how a find text becomes a monitor draft, either through local rules or from a model's
 * answer served by a fake reply service. A test queues an answer in the fake, calls compose, and
 * compares the result's source, raw answer, draft and create request. The cases fix an order of
 * precedence: the caller's own choices first, then the answer's fields, then defaults. They also
 * cover what happens when the answer can't be used and when no find text is left at the end.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryCore/Monitor/MonitorDraftRules.h"
#include "QuarryEngine/Drafting/MonitorDraftComposer.h"
#include "tests/support/FakeReplyService.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::FakeReplyService;

// Returned by the zone callback of each composer here, so it must turn up in the default schedule
// and in the prompt.
const std::string zone = "Europe/Berlin";

// Leaves filters, schedule and notify unset, so whatever a draft shows for them came from the
// answer or the defaults. Tests that need a caller's choice set it on the returned value.
MonitorDraftRequest request(std::string find,
                            MonitorDraftBreadth breadth = MonitorDraftBreadth::balanced) {
    return MonitorDraftRequest{std::move(find), breadth, std::nullopt, std::nullopt, std::nullopt};
}

// gtest builds a new fixture for each test, so queued answers, recorded prompts and request counts
// start from nothing every time.
class MonitorDraftComposerTest : public ::testing::Test {
protected:
    // Each call builds a new composer on the same fake, so requests from several composers in one
    // test add up in one count.
    MonitorDraftComposer withService() {
        return MonitorDraftComposer(GroqReplyService::make(fake.endpoint(), "t", "m", "i"),
                                    [] { return zone; });
    }
    // The answer has to be queued first, because compose sends its request and reads the reply
    // within the one call.
    MonitorDraftResult composeWithAnswer(const std::string& answer, const MonitorDraftRequest& r) {
        fake.answerNext(answer);
        return withService().compose(r);
    }
    FakeReplyService fake;
};

TEST_F(MonitorDraftComposerTest, WithoutAClientTheLocalDraftHasNoWarningOrRawAnswer) {
    // An empty client is what selects the local path; there is no request and so no raw answer to
    // keep.
    MonitorDraftComposer local(std::nullopt, [] { return zone; });
    auto result = local.compose(request(" founders hiring designers ", MonitorDraftBreadth::tight));
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.source, MonitorDraftSource::deterministic);
    EXPECT_FALSE(result.rawAnswer);
    // Only the exclude words differ from the tight defaults. The rest still shows in the query
    // below: min_replies:1 comes with tight and is missing from the balanced query in the table
    // test.
    MonitorFilters filters = MonitorDraftRules::defaultFilters(MonitorDraftBreadth::tight);
    // "hiring" is a word of the find text: excluding it would match nothing.
    filters.excludeWords = {"jobs", "giveaway"};
    // The name is the trimmed find text in title case, while find itself keeps its letter case.
    // The last, empty member is the warning list: a local draft made by choice is no fallback and
    // warns of nothing.
    const MonitorDraft expected{
        "Founders Hiring Designers",
        "founders hiring designers",
        filters,
        "founders hiring designers lang:en -is:retweet -is:reply min_replies:1 -jobs -giveaway",
        MonitorDraftRules::defaultSchedule(zone),
        true,
        MonitorDraftBreadth::tight,
        {}};
    EXPECT_EQ(result.draft, expected);
    EXPECT_EQ(result.createRequest, expected.createRequest());

    // Three spaces trim to nothing, so there is no text to draft from and neither a draft nor a
    // create request may come back.
    auto blank = local.compose(request("   "));
    EXPECT_FALSE(blank.success);
    EXPECT_FALSE(blank.draft);
    EXPECT_FALSE(blank.createRequest);
    EXPECT_EQ(blank.source, MonitorDraftSource::deterministic);
    EXPECT_EQ(blank.error, ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", "find required"));
}

TEST_F(MonitorDraftComposerTest, ThePromptCarriesTheRequestAsDataAndTheCurrentZone) {
    // The inner quotes prove that the find text is escaped as a JSON string and can't end its own
    // field early.
    auto r = request("quote \"this\"", MonitorDraftBreadth::broad);
    // Set here but absent from the expected input below: notify is not sent to the model.
    r.notify = false;
    fake.answerNext("{}");
    withService().compose(r);
    auto prompt = fake.prompts().at(0);
    // rfind with position 0 can match only at the very start, so this is a starts-with check that
    // a later copy of the text can't satisfy.
    EXPECT_EQ(prompt.rfind("You draft a saved X Monitor from one natural-language instruction.\n\n"
                           "Input JSON:\n",
                           0),
              0u);
    // The input object starts at the first brace and ends at the first closing brace that opens a
    // line. Adding 2 takes in the newline and that brace. This works while the top-level brace is
    // the first one in column zero.
    auto inputStart = prompt.find('{');
    auto input = boost::json::parse(prompt.substr(inputStart, prompt.find("\n}") + 2 - inputStart));
    // Parsed values are compared, so key order and spacing don't matter. Filters and schedule the
    // caller left unset go out as empty strings, not as missing keys.
    EXPECT_EQ(input, boost::json::parse(R"({"find":"quote \"this\"","breadth":"broad",
                                            "filters":"","schedule":""})"));
    EXPECT_NE(prompt.find("\"timezoneIdentifier\": \"Europe/Berlin\", \"hour\": null"),
              std::string::npos);
    // The expected ending is exactly 20 characters long, so the cut and the literal must change
    // together.
    EXPECT_EQ(prompt.substr(prompt.size() - 20), "or another language.");
}

// One table over the answer rules: the request's own choices win whole, the answer's fields
// beat the defaults one by one, min_views goes, warnings are cleaned.
TEST_F(MonitorDraftComposerTest, AnswerRulesInOneTable) {
    // Every value that is set differs from both the defaults and the answer's filters, so a mixed
    // result would show.
    const MonitorFilters requestFilters{"fr",         TweetType::all, 5,       std::nullopt,
                                        std::nullopt, std::nullopt,   {"spam"}};
    const MonitorSchedule requestSchedule{MonitorScheduleKind::hourly,
                                          "Asia/Tokyo",
                                          std::nullopt,
                                          std::nullopt,
                                          false,
                                          3600,
                                          std::nullopt};
    // The check sees only the draft; what holds for all cases, such as source and raw answer, is
    // tested once in the loop.
    struct Case {
        const char* name;
        std::string answer;
        MonitorDraftRequest request;
        std::function<void(const MonitorDraft&)> check;
    };
    auto base = request("cafe owners who want espresso machines");
    auto withFilters = base;
    withFilters.filters = requestFilters;
    withFilters.schedule = requestSchedule;
    withFilters.notify = false;
    // The first answer has words around its JSON, so the object must be found inside other text.
    // In the line-break case the carriage return and the newline each become a space, hence two
    // spaces, while the escape and bell characters vanish. In the last case 130 letters are cut to
    // 100.
    const Case cases[] = {
        {"answer fields over defaults",
         R"(noise before {"name":"  Espresso Buyers ","find":" cafes buying espresso ",
             "filters":{"language":null,"minViews":500,"excludeWords":["used"]},
             "operators":"(espresso OR coffee) machine","schedule":{"kind":"manual",
             "timezoneIdentifier":"America/Chicago","hour":null,"minute":null},
             "notify":false,"warnings":[" check views ",""]} trailing)",
         base,
         [](const MonitorDraft& d) {
             EXPECT_EQ(d.name, "Espresso Buyers");
             EXPECT_EQ(d.find, "cafes buying espresso");
             // A null language counts as not given and leaves "en", while minViews 500 is taken.
             // The exclude list replaces the default list and is not merged with it.
             EXPECT_EQ(d.filters, (MonitorFilters{"en",
                                                  TweetType::original,
                                                  std::nullopt,
                                                  std::nullopt,
                                                  std::nullopt,
                                                  500,
                                                  {"used"}}));
             EXPECT_EQ(d.operators, "(espresso OR coffee) machine");
             // The null hour and minute don't clear anything: 7 and 0 stay, even for a manual
             // schedule.
             EXPECT_EQ(d.schedule, (MonitorSchedule{MonitorScheduleKind::manual, "America/Chicago",
                                                    7, 0, false, std::nullopt, std::nullopt}));
             EXPECT_FALSE(d.notify);
             // Entries are trimmed and the one left empty is dropped, so two warnings become one.
             EXPECT_EQ(d.warnings, std::vector<std::string>{"check views"});
         }},
        {"request filters, schedule and notify win whole",
         R"({"filters":{"language":"de","tweetType":"with_replies"},"schedule":{"kind":"daily",
             "hour":9},"notify":true})",
         withFilters,
         [&](const MonitorDraft& d) {
             // The answer's "de" and "with_replies" must not fill in or replace anything, although
             // the request leaves several limits unset.
             EXPECT_EQ(d.filters, requestFilters);
             EXPECT_EQ(d.schedule, requestSchedule);
             EXPECT_FALSE(d.notify);
             EXPECT_EQ(d.find, "cafe owners who want espresso machines"); // the request's
             // With no name in the answer, the name is built from the find text, leaving out "who"
             // and "want".
             EXPECT_EQ(d.name, "Cafe Owners Espresso Machines");
             // The query follows the request's filters: type "all" adds no -is: term, and 5
             // becomes min_faves:5.
             EXPECT_EQ(d.operators,
                       "cafe owners who want espresso machines lang:fr min_faves:5 -spam");
         }},
        {"min_views removed and warned once",
         R"({"operators":"espresso min_views:100 MIN_VIEWS:5x lang:en",
             "warnings":["Removed min_views because X does not support it; minViews stays a post-fetch filter.","w","w"]})",
         base,
         [](const MonitorDraft& d) {
             // Both terms go, whatever their letter case and even with the malformed value 5x, and
             // no double space is left behind.
             EXPECT_EQ(d.operators, "espresso lang:en");
             // The answer already holds the same warning the composer adds, and "w" twice; each
             // text is kept once.
             EXPECT_EQ(d.warnings, (std::vector<std::string>{
                                       std::string(MonitorDraftRules::minViewsWarning), "w"}));
         }},
        {"blank operators become the local query", R"({"operators":" \n ","name":""})", base,
         [](const MonitorDraft& d) {
             EXPECT_EQ(d.operators, "cafe owners who want espresso machines lang:en -is:retweet "
                                    "-is:reply -jobs -hiring -giveaway");
             EXPECT_EQ(d.name, "Cafe Owners Espresso Machines");
             EXPECT_TRUE(d.warnings.empty());
         }},
        // The model's name is outside text: a create must accept the draft as it is.
        {"a name with line breaks and escapes made one line",
         R"({"name":"Espresso\r\nBcc: x@example.com \u001b]0;t\u0007"})", base,
         [](const MonitorDraft& d) { EXPECT_EQ(d.name, "Espresso  Bcc: x@example.com ]0;t"); }},
        {"an over-long name cut to the bound", R"({"name":")" + std::string(130, 'e') + R"("})",
         base, [](const MonitorDraft& d) { EXPECT_EQ(d.name, std::string(100, 'e')); }},
    };
    // Success is asserted before the draft is dereferenced. The raw answer must equal the queued
    // text exactly, surrounding words included.
    for (const auto& c : cases) {
        auto result = composeWithAnswer(c.answer, c.request);
        ASSERT_TRUE(result.success) << c.name;
        EXPECT_EQ(result.source, MonitorDraftSource::groq) << c.name;
        EXPECT_EQ(result.rawAnswer, c.answer) << c.name;
        EXPECT_EQ(result.createRequest, result.draft->createRequest()) << c.name;
        // The check lambdas don't print a case name themselves, so the trace is what ties a
        // failure to its row.
        SCOPED_TRACE(c.name);
        c.check(*result.draft);
    }
}

// A default exclude word, or one of the model's answer (whose contract shows the defaults), that
// is a word of the find text would make the query match nothing: it is dropped. Words the
// caller's own filters exclude stay as given.
TEST_F(MonitorDraftComposerTest, ExcludeWordsThatAreWordsOfTheFindTextAreDropped) {
    struct Case {
        const char* name;
        std::optional<std::string> answer; // none: the local draft
        MonitorDraftRequest request;
        std::vector<std::string> excluded;
        // Compared as the end of the query. Where it begins with the -is: term before the exclude
        // words, an extra exclude word in between would fail the case.
        std::string operatorsEnd;
    };
    // For broad, the expected query has neither -is:reply nor -giveaway, though "giveaway" is not
    // in this find text.
    auto broad = request("hiring now", MonitorDraftBreadth::broad);
    // Excludes "hiring" while also searching for it, so the row shows that the caller's list is
    // left alone even when it contradicts the find text.
    auto own = request("founders hiring designers");
    own.filters = MonitorFilters{"en",         TweetType::original, std::nullopt,      std::nullopt,
                                 std::nullopt, std::nullopt,        {"hiring", "jobs"}};
    // "giveaways" and "jobseekers" don't count as "giveaway" and "jobs", but "Jobs" and "HIRING"
    // do match. When the answer brings its own find text, that text decides: "startups" is dropped
    // although the request never mentions it.
    const Case cases[] = {
        {"local draft",
         std::nullopt,
         request("founders hiring designers"),
         {"jobs", "giveaway"},
         "-is:reply -jobs -giveaway"},
        {"any letter case, every default",
         std::nullopt,
         request("Jobs board: HIRING for a Giveaway"),
         {},
         "-is:reply"},
        {"whole words only",
         std::nullopt,
         request("giveaways for jobseekers"),
         {"jobs", "hiring", "giveaway"},
         "-jobs -hiring -giveaway"},
        {"broad defaults", std::nullopt, broad, {"jobs"}, "-is:retweet -jobs"},
        {"the caller's own filters stay",
         std::nullopt,
         own,
         {"hiring", "jobs"},
         "-is:reply -hiring -jobs"},
        {"the answer's exclude words",
         R"({"filters":{"excludeWords":["jobs","hiring"]}})",
         request("founders hiring designers"),
         {"jobs"},
         "-is:reply -jobs"},
        {"the answer's find text decides",
         R"({"find":"startups hiring designers","filters":{"excludeWords":["jobs","startups"]}})",
         request("founders seeking designers"),
         {"jobs"},
         "-is:reply -jobs"},
        {"defaults under an answer without filters",
         R"({"name":"Design Jobs"})",
         request("design jobs"),
         {"hiring", "giveaway"},
         "-is:reply -hiring -giveaway"},
        {"the caller's filters under an answer",
         R"({"filters":{"excludeWords":["hiring"]}})",
         own,
         {"hiring", "jobs"},
         "-is:reply -hiring -jobs"},
    };
    MonitorDraftComposer local(std::nullopt, [] { return zone; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = c.answer ? composeWithAnswer(*c.answer, c.request) : local.compose(c.request);
        ASSERT_TRUE(result.success);
        // A dropped word must be gone from the filters, the query and the create request alike, or
        // the saved monitor would differ from the draft shown.
        EXPECT_EQ(result.draft->filters.excludeWords, c.excluded);
        EXPECT_TRUE(result.draft->operators.ends_with(c.operatorsEnd)) << result.draft->operators;
        EXPECT_EQ(result.createRequest->filters.excludeWords, c.excluded);
    }
}

TEST_F(MonitorDraftComposerTest, UnreadableOrMissingAnswersFallBackWithAWarning) {
    // One bad field rejects the whole answer: an unknown kind or tweet type, or a number sent as a
    // string. An object that follows an array is not picked up either.
    const char* unreadable[] = {
        R"({"schedule":{"kind":"weekly"}})",
        R"({"filters":{"minLikes":"10"}})",
        R"({"filters":{"tweetType":"replies"}})",
        R"([1] then {"name":"x"})",
        "no json at all",
        R"({"name":"unbalanced")",
    };
    for (const char* answer : unreadable) {
        auto result = composeWithAnswer(answer, request("espresso"));
        ASSERT_TRUE(result.success) << answer;
        EXPECT_EQ(result.source, MonitorDraftSource::deterministic) << answer;
        // The text is kept even though nothing in it was used, so a caller can still see what the
        // model said.
        EXPECT_EQ(result.rawAnswer, answer);
        EXPECT_EQ(result.draft->warnings,
                  std::vector<std::string>{MonitorDraftComposer::unreadableWarning});
    }
    // A failed request differs from an unreadable answer: there is no text to keep, and another
    // warning says so.
    fake.replyNext({500, ""});
    auto down = withService().compose(request("espresso"));
    EXPECT_EQ(down.source, MonitorDraftSource::deterministic);
    EXPECT_FALSE(down.rawAnswer);
    EXPECT_EQ(down.draft->warnings,
              std::vector<std::string>{MonitorDraftComposer::unavailableWarning});
}

TEST_F(MonitorDraftComposerTest, TheServiceIsAskedBeforeTheFindTextIsChecked) {
    // A blank request can still succeed, because the answer may supply the find text. Rejecting it
    // before the request would lose this case.
    auto supplied = composeWithAnswer(R"({"find":"espresso buyers"})", request("  "));
    ASSERT_TRUE(supplied.success);
    EXPECT_EQ(supplied.draft->find, "espresso buyers");
    auto none = composeWithAnswer(R"({"name":"x"})", request("  "));
    EXPECT_FALSE(none.success);
    // The source stays groq and the raw answer is kept on this failure, since the answer itself
    // was readable and merely lacked a find text.
    EXPECT_EQ(none.source, MonitorDraftSource::groq);
    EXPECT_EQ(none.rawAnswer, R"({"name":"x"})");
    EXPECT_EQ(none.error->code, "CLI_USAGE_ERROR");
    EXPECT_EQ(none.error->message, "find required");
    EXPECT_EQ(fake.service.requestCount(), 2u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
