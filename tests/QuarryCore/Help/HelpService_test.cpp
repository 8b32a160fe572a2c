/*
 * Tests the built-in help: searching topics by words, fetching one by id, and the links from error
 * codes to topics. A query is split into lower-case terms, each term scores against a topic's id,
 * title, keywords and remaining text, and the topics that score are returned best first up to a
 * limit. The expected scores and texts are tied to the wording of the topic table, so editing a
 * topic can change numbers here. Further tests hold the topics to the tool and error catalogues
 * and check the records' JSON form.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Help/ErrorHelpBridge.h"
#include "QuarryCore/Help/HelpRoutingLaw.h"
#include "QuarryCore/Help/HelpSchemaSnippets.h"
#include "QuarryCore/Help/HelpService.h"
#include "QuarryCore/Help/HelpTopicRegistry.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Scores = std::vector<std::pair<std::string, std::int64_t>>;

// Reduces a search to its ids and scores in result order, so a test can compare ranking and points
// at once. The default limit of 5 applies wherever a test gives none.
Scores scores(std::string_view query, std::size_t limit = 5) {
    Scores out;
    for (const auto& hit : HelpService::search(query, limit).topics)
        out.emplace_back(hit.id, hit.score);
    return out;
}

TEST(HelpSearch, ReproducesTheWorkedScores) {
    // A term earns 8 in the id, 5 in the title, 4 in a keyword and 2 in the text as a whole, which
    // makes 19 when it is found in all four. For "grok", warm_grok has no matching keyword and
    // gets 8 + 5 + 2 = 15. A repeated word is scored again, so "warm warm" gives 38.
    struct Case {
        const char* query;
        Scores expected;
    } cases[] = {
        {"warm", {{"warm_grok", 19}}},
        {"WARM", {{"warm_grok", 19}}},
        {"warm warm", {{"warm_grok", 38}}},
        {"grok", {{"setup_grok", 19}, {"warm_grok", 15}, {"x_api_fallback", 2}}},
        // Ties keep table order.
        {"doctor",
         {{"setup_grok", 6}, {"x_api_fallback", 2}, {"schemas_errors", 2}, {"agent_workflows", 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(scores(c.query), c.expected) << c.query;
}

TEST(HelpSearch, ATopicIdInTheQueryIsSplitAtItsUnderscores) {
    auto hits = scores("setup_grok");
    // Guards front() below, which has no meaning on an empty list.
    ASSERT_FALSE(hits.empty());
    // setup: id 8, keyword 4, haystack 2 (the title spells it as two words); grok: 19.
    EXPECT_EQ(hits.front(), (std::pair<std::string, std::int64_t>{"setup_grok", 33}));
}

TEST(HelpSearch, WeighsIdTitleKeywordAndHaystackOncePerTerm) {
    const auto& topics = HelpTopicRegistry::topics();
    const auto& setup = topics[0];
    // "inst" lies inside the keyword "install"; "installation" does not lie inside any keyword.
    EXPECT_EQ(HelpService::scoreTopic(setup, {"inst"}), 4 + 2);
    // The term has to lie inside the keyword, not the keyword inside the term, so a longer form of
    // a known word earns nothing.
    EXPECT_EQ(HelpService::scoreTopic(setup, {"installation"}), 0);
    // "in" lies in several keywords (install, login) but earns the keyword weight once.
    EXPECT_EQ(HelpService::scoreTopic(setup, {"in"}), 4 + 2);
    // A keyword written with capitals is matched in lower case.
    EXPECT_EQ(scores("STRUCTUREDCONTENT").front().first, "schemas_errors");
    EXPECT_EQ(scores("structuredcontent").front().first, "schemas_errors");
    // Without terms there is nothing to add up, so the score is 0 and the topic would not count as
    // a hit.
    EXPECT_EQ(HelpService::scoreTopic(setup, {}), 0);
}

TEST(HelpSearch, QueriesWithoutATermOfTwoCharactersFindNothing) {
    // Empty text, single letters, bare punctuation and spaces each leave no usable term. The
    // result still echoes the query unchanged and carries the contract version and routing law, so
    // a caller can show guidance without any hits.
    for (const char* q : {"", "x", "a b", "!!! ?", "  "}) {
        auto r = HelpService::search(q, 5);
        EXPECT_TRUE(r.topics.empty()) << q;
        EXPECT_EQ(r.query, q);
        EXPECT_EQ(r.contractVersion, "1.0.0");
        EXPECT_EQ(r.routingLaw,
                  "Product questions -> help(query/topic). Setup blockers -> doctor -> "
                  "error_explain.");
    }
}

TEST(HelpSearch, KeepsAtMostLimitHits) {
    EXPECT_TRUE(scores("doctor", 0).empty());
    // Topics that score 0 are left out rather than used to fill up the limit: "doctor" matches
    // four, so a limit of 5 gives four hits.
    EXPECT_EQ(scores("doctor", 5).size(), 4u);
    EXPECT_EQ(scores("doctor", 2).size(), 2u);
    // A query that every topic matches still gives at most five.
    const char* broad = "grok mcp api warm schema workflow lead";
    std::size_t matching = 0;
    // Counts the matching topics straight from the scores, without the limit. Finding all seven
    // proves that the five hits below come from the cut and not from a lack of matches.
    for (const auto& t : HelpTopicRegistry::topics())
        if (HelpService::scoreTopic(t, HelpService::tokenize(broad)) > 0) ++matching;
    EXPECT_EQ(matching, 7u);
    EXPECT_EQ(scores(broad).size(), 5u);
    // The query comes back as typed, with its capitals and hyphen, although the search itself
    // works on lower-case terms.
    EXPECT_EQ(HelpService::search("Grok-CLI", 5).query, "Grok-CLI");
}

TEST(HelpSearch, TokenizesByUnicodeLettersAndNumbers) {
    using V = std::vector<std::string>;
    // Whatever is neither a letter nor a number separates terms, in any script. Terms of one
    // character are dropped, as "x" is below, and repeats are kept because the score counts them
    // again.
    EXPECT_EQ(HelpService::tokenize("Grok-CLI install!"), (V{"grok", "cli", "install"}));
    EXPECT_EQ(HelpService::tokenize("x api key"), (V{"api", "key"}));
    EXPECT_EQ(HelpService::tokenize("a"), V{});
    EXPECT_EQ(HelpService::tokenize("ÉTÉ 42 日本 ٣٤"), (V{"été", "42", "日本", "٣٤"}));
    // A letter with a combining mark is one character: alone it is too short to be a term.
    EXPECT_EQ(HelpService::tokenize("e\u0301 ne\u0301e"), (V{"ne\u0301e"}));
    EXPECT_EQ(HelpService::tokenize("warm warm"), (V{"warm", "warm"}));
}

TEST(HelpGet, GivesEachTopicWithItsTitleAndFirstLine) {
    struct Case {
        const char* id;
        const char* title;
        const char* firstLine;
    } cases[] = {
        {"setup_grok", "Set up Grok for Quarry",
         "What Quarry needs: the local Grok Build CLI, signed in with your existing X/Grok "
         "access. Quarry reads X through Grok on this computer \u2014 no X API keys, no developer "
         "account. Your searches go to xAI through that CLI under your own sign-in; the posts "
         "found are kept on this computer. Browser sign-in stays with you; Quarry only detects "
         "readiness."},
        {"mcp_install", "Install Quarry MCP for your agent",
         "Run `quarryctl mcp install --target cursor|codex|claude|openclaw|hermes` for a "
         "ready-to-paste config."},
        {"x_api_fallback", "X API harvest fallback (BYOK)",
         "When Grok quota is exhausted, Quarry can harvest via your own X API Bearer Token at "
         "X's direct rate ($0.005 per search result)."},
        {"warm_grok", "Warm Grok worker",
         "The engine may start or reuse a resident ACP stdio worker for lower latency when Grok "
         "is called."},
        {"schemas_errors", "Schemas and errors",
         "MCP: `structuredContent` is authoritative; `content[0].text` is a human summary."},
        {"agent_workflows", "Recommended agent workflows",
         "Onboarding: `mcp_hello` \u2192 `context(mode: \"quickstart\")` \u2192 "
         "`help(topic: \"agent_workflows\")` \u2192 `doctor` \u2192 `context(mode: \"self\")` "
         "after errors."},
        {"lead_workflows", "Monitor-backed lead workflows",
         "Fast setup lane: `context(mode: \"pack\")` collapses local monitor/template/unseen "
         "state; `monitor_draft` turns one natural-language intent into a ready `monitor_create` "
         "payload (omit find to list templates). Validate before write with "
         "`monitor_create(dryRun:true)`; preview readiness with `audit(mode: \"monitor\")` or "
         "`audit(mode: \"pipeline\")`. Persist with `monitor_create` (PATCH by id), then run only "
         "when the user wants a live harvest via `monitor_run`."},
    };
    // Asserted first because the loop indexes topics() by the position of the case; a shorter
    // table would be read past its end.
    ASSERT_EQ(HelpTopicRegistry::topics().size(), 7u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(HelpTopicRegistry::topics()[i].id, c.id);
        auto got = HelpService::get(c.id);
        // Stops the test when the topic is missing, since the lines below dereference the
        // optional.
        ASSERT_TRUE(got);
        EXPECT_EQ(got->topic.title, c.title);
        // A body without a line break is compared whole: find then gives npos, and substr takes
        // that as everything up to the end.
        EXPECT_EQ(got->bodyMarkdown.substr(0, got->bodyMarkdown.find('\n')), c.firstLine);
        EXPECT_EQ(got->bodyMarkdown, got->topic.bodyMarkdown);
        EXPECT_EQ(got->relatedTools, got->topic.relatedTools);
        EXPECT_EQ(got->routingLaw, std::string(helpRoutingLaw));
        // The search hands the same first line on as its suggested answer.
        auto hits = HelpService::search(c.id, 7).topics;
        auto hit = std::find_if(hits.begin(), hits.end(), [&](auto& h) { return h.id == c.id; });
        // Checked before the iterator is used, because end() must not be dereferenced.
        ASSERT_NE(hit, hits.end());
        EXPECT_EQ(hit->suggestedAnswerMarkdown, c.firstLine);
        EXPECT_EQ(HelpTopicRegistry::topicRefs()[i], (HelpTopicRef{c.id, c.title}));
    }
}

TEST(HelpGet, RefusesAnUnknownOrMiscasedIdAndGivesEachTopicItsPlan) {
    // Ids are compared exactly, unlike search terms: another letter case, a space for the
    // underscore or an empty id finds no topic.
    EXPECT_FALSE(HelpService::get("SETUP_GROK"));
    EXPECT_FALSE(HelpService::get("setup grok"));
    EXPECT_FALSE(HelpService::get(""));
    using P = std::vector<HelpNextToolPlan>;
    // Some topics have a plan of their own, here two steps of which the second passes an argument
    // back to help. Others get a single step that names one tool with a stock reason, as warm_grok
    // and lead_workflows do below.
    EXPECT_EQ(HelpService::get("setup_grok")->nextToolPlan,
              (P{{"doctor", std::nullopt, "Local readiness without Grok call."},
                 {"help", std::map<std::string, std::string>{{"topic", "setup_grok"}},
                  "Full setup topic."}}));
    EXPECT_EQ(HelpService::get("agent_workflows")->nextToolPlan,
              (P{{"mcp_hello", std::nullopt, "Bootstrap session readiness."}}));
    EXPECT_EQ(HelpService::get("warm_grok")->nextToolPlan,
              (P{{"grok_ask", std::nullopt, "Primary tool for this topic."}}));
    EXPECT_EQ(HelpService::get("lead_workflows")->nextToolPlan,
              (P{{"context", std::nullopt, "Primary tool for this topic."}}));
}

TEST(HelpTopics, EmbedTheCanonicalValuesAndNameOnlyCatalogueTools) {
    const std::string canonical =
        "Canonical monitor schema values:\n"
        "- `schedule.kind`: `every_3_hours`, `every_6_hours`, `twice_daily`, `daily`, `manual`\n"
        "- `filters.tweetType`: `original`, `with_replies`, `all`\n"
        "- `emailDelivery`: `digest`, `instant`, `off`\n"
        "- `monitor_draft.breadth`: `tight`, `balanced`, `broad`\n"
        "- `monitor_feed.match`: `strong`, `all`\n"
        "- `monitor_feed.sort`: `newest`, `views`, `reposts`, `likes`, `replies`";
    // The snippet is compared in full because two topics embed it. A new schedule kind or sort
    // order has to change this text, and both topics follow.
    EXPECT_EQ(HelpSchemaSnippets::canonicalMonitorValues(), canonical);
    auto schemas = HelpService::get("schemas_errors")->bodyMarkdown;
    // Here the values close the body, set off by a blank line.
    EXPECT_TRUE(schemas.ends_with("\n\n" + canonical)) << schemas;
    auto lead = HelpService::get("lead_workflows")->bodyMarkdown;
    // In this topic the values start right after the first line break, so they form the second
    // line onward, and a blank line follows them. The first line stays free for the suggested
    // answer.
    EXPECT_EQ(lead.find("\n" + canonical + "\n\n"), lead.find('\n'));

    std::set<std::string> catalogue;
    for (const auto& t : ContractRegistry::tools()) catalogue.insert(t.name);
    // Each tool that help claims to cover must exist in the contract catalogue, so renaming a tool
    // there without updating the topics fails here with the tool's name.
    for (const auto& tool : HelpTopicRegistry::toolsCovered())
        EXPECT_TRUE(catalogue.contains(tool)) << tool;
    EXPECT_TRUE(HelpTopicRegistry::toolsCovered().contains("voice_bootstrap"));
    // Related topics are plain ids, so each is looked up to make sure that no topic points to one
    // that does not exist.
    for (const auto& t : HelpTopicRegistry::topics())
        for (const auto& related : t.relatedTopics)
            EXPECT_TRUE(HelpTopicRegistry::topic(related)) << t.id << " -> " << related;
}

TEST(ErrorHelpBridge, TurnsCodesIntoReferencesAndReferencesIntoTopicIds) {
    // The scheme prefix decides: with it the rest is the id, even when that rest is empty, and
    // without it there is no id. The id itself is not looked up, so an empty one comes back as
    // text rather than as nothing.
    EXPECT_EQ(ErrorHelpBridge::topicId(std::string("topic://warm_grok")), "warm_grok");
    EXPECT_EQ(ErrorHelpBridge::topicId(std::string("topic://")), "");
    EXPECT_EQ(ErrorHelpBridge::topicId(std::string("warm_grok")), std::nullopt);
    EXPECT_EQ(ErrorHelpBridge::topicId(std::nullopt), std::nullopt);

    EXPECT_EQ(ErrorHelpBridge::helpRef("NO_SUCH_CODE"), std::nullopt);
    bool sawReference = false, sawNone = false;
    // The bridge must give the catalogue's own reference for each code, including none where the
    // catalogue has none.
    for (const auto& e : ContractRegistry::errors()) {
        EXPECT_EQ(ErrorHelpBridge::helpRef(e.code), e.helpRef) << e.code;
        (e.helpRef ? sawReference : sawNone) = true;
    }
    // The comparison above would also hold if no error had a reference, so at least one must have
    // been seen.
    EXPECT_TRUE(sawReference);
    (void)sawNone;
}

TEST(HelpRecords, SurviveTheSharedJSONForm) {
    // This topic is chosen for its plan, which has one step with arguments and one without, so
    // both forms go through the round trip.
    auto get = *HelpService::get("setup_grok");
    testing::expectRoundTrip(get, "get");
    testing::expectWritesEveryKey(get, "get");
    // The query is known to give hits, which front() below relies on.
    auto search = HelpService::search("grok", 5);
    testing::expectRoundTrip(search, "search");
    testing::expectRoundTrip(search.topics.front(), "hit");
    testing::expectWritesEveryKey(search.topics.front(), "hit");
    // A plan without arguments writes no "args" key and reads back without one.
    EXPECT_EQ(CoreJSON::encode(HelpNextToolPlan{"doctor", std::nullopt, "r"}).find("args"),
              std::string::npos);
    // An incomplete topic is refused, and tryDecode reports that as an empty result instead of
    // throwing. The line break inside the raw string is plain white space to JSON and plays no
    // part in the refusal.
    EXPECT_FALSE(CoreJSON::tryDecode<HelpTopic>(R"({"id":"a","title":"b","bodyMarkdown":"c",
        "relatedTools":[],"relatedTopics":[]})"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
