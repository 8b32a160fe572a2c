/*
 * Runs the search command as a separate process and checks its exit status, its two output streams
 * and what reached the service behind it. Most tests build a SearchWorld, whose fake Grok logs how
 * it was started and whose scripted peer either gives a set answer or echoes the prompt. Exit
 * status 2 stands for a usage error found before searching, 1 for a search that failed, 0 for
 * success even with no posts. The last two tests need no Grok: one blocks it through a saved
 * health file, the other sends the search to a fake X API. Saved settings must be on disk before
 * the command starts, since each run reads them afresh.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "QuarryCore/Grok/GrokHealthSnapshot.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeXAPI.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

const std::string searchUsageLine =
    "usage: quarryctl search \"<query>\" [--limit 5] [--context-id id] [--model grok-build] "
    "[--cwd path] [--json]\n";

// A home whose Grok CLI is the fake, its warm agent the scripted peer answering every prompt
// with `answer` (no answer: the peer echoes the prompt).
struct SearchWorld {
    // The order matters: fake and grok are initialised from home. Building grok also has an
    // effect, as it installs the fake under the home's .local/bin, so a world is ready once
    // constructed.
    TemporaryHome home;
    FakeGrok fake{home.base() / "fake"};
    std::filesystem::path grok = FakeGrok::install(home.home() / ".local" / "bin");

    // quarryctl's environment in this world.
    QuarryEnvironment grokAnswers(const std::optional<std::string>& answer) const {
        // The log lies beside the home and is shared by all runs of one world, so a reader must
        // pick out the lines of the run it wants.
        QuarryEnvironment::Variables peer{{"ACP_PEER_SCENARIO", "turn"},
                                          {"ACP_PEER_LOG", (home.base() / "peer.jsonl").string()}};
        // The variable is left out altogether, not set to an empty list, when the peer should
        // echo.
        if (answer)
            peer["ACP_PEER_ANSWERS"] = boost::json::serialize(boost::json::array{answer->c_str()});
        return programEnvironment(home, fake, peer);
    }
    // Searches the fake's log from the newest start to the oldest and returns the word after
    // --model. An agent start without that pair is passed over for an older one; an empty string
    // means none was found.
    std::string modelOfLastAgent() const {
        const auto entries = fake.entries();
        // The index is unsigned, so it is tested before it is lowered: three entries give 2, 1, 0
        // and then stop, and an empty log never enters the loop.
        for (std::size_t i = entries.size(); i-- > 0;) {
            const auto argv = fake.argv(i);
            if (argv.empty() || argv[0] != "agent") continue;
            // Stopping one word before the end keeps argv[k + 1] in range even if --model is the
            // last word.
            for (std::size_t k = 0; k + 1 < argv.size(); ++k)
                if (argv[k] == "--model") return argv[k + 1];
        }
        return "";
    }
};

TEST(SearchCommand, UsageAndModelRefusalComeBeforeAnySearch) {
    SearchWorld world;
    struct Row {
        std::vector<std::string> words;
        std::string out, err;
    };
    const std::string refusal = "CLI_USAGE_ERROR: Model id must start with a letter or digit and "
                                "hold only letters, digits and ._:/-\n";
    // The first three rows lack a query, which earns the usage line whatever options follow. The
    // last two have one but a bad model: "-rf" starts with a dash, and "grok build" holds a space.
    const std::vector<Row> rows{
        {{"search"}, "", searchUsageLine},
        {{"search", "--json"}, "", searchUsageLine},
        {{"search", "--limit", "3", "--resume"}, "", searchUsageLine},
        {{"search", "founders", "--model=-rf"}, "", refusal},
        {{"search", "founders", "--model", "grok build"}, "", refusal},
    };
    for (const auto& row : rows)
        expectUsageSlip(runQuarryctl(world.grokAnswers(std::nullopt), row.words), row.words,
                        row.err, "search");
    // An empty model is refused too, and with --json the error is read from standard output as an
    // object.
    const auto json = runQuarryctl(programEnvironment(world.home, world.fake),
                                   {"search", "q", "--model=", "--json"});
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(boost::json::parse(json.out).at("error").at("code"), "CLI_USAGE_ERROR");
    // The world is shared by all the runs above, so one empty log covers every refusal.
    EXPECT_TRUE(world.fake.entries().empty()) << "no Grok process was started";
}

TEST(SearchCommand, CardsThroughTheFakeGrok) {
    SearchWorld world;
    // The three posts differ in what they lack: the first has all but views, the second has no
    // date or link, the third only a handle and text. Handles come with and without the "@".
    const std::string answer = R"({"posts":[
        {"handle":"@alice","verified":true,"postedAt":"2026-01-02T03:04:05Z",
         "text":"hiring a designer","replies":"3","likes":"1.2k","url":"https://x.com/alice/status/1"},
        {"handle":"bob","verified":false,"text":"plain","views":"10","likes":"2"},
        {"handle":"carol","text":"nothing"}],"sampled":40})";
    const auto run =
        runQuarryctl(world.grokAnswers(answer), {"search", "designers", "--model", "grok-other"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Each handle is printed with exactly one "@". The two spaces before the date stay even when
    // there is none, while missing counts and links drop out, so the third card is only its handle
    // and text.
    EXPECT_EQ(run.out, "@alice \u2713  2026-01-02T03:04:05Z\n"
                       "  hiring a designer\n"
                       "  replies 3 \u00b7 likes 1.2k\n"
                       "  https://x.com/alice/status/1\n"
                       "\n"
                       "@bob  \n"
                       "  plain\n"
                       "  views 10 \u00b7 likes 2\n"
                       "\n"
                       "@carol  \n"
                       "  nothing\n"
                       "\n");
    // The sampling line goes to standard error, which leaves only cards on standard output for a
    // reader in a pipe.
    EXPECT_EQ(run.err, "[search sampled 40, returned 3]\n");
    EXPECT_EQ(world.modelOfLastAgent(), "grok-other");

    // Each context keeps a session file named after its id; a search given no id uses "x-search".
    const auto sessions = world.home.root() / "GrokSessions";
    EXPECT_TRUE(std::filesystem::exists(sessions / "x-search.json")) << "the default context";

    // The query option serves when there is no positional; no sampling line without a count.
    const auto folder = world.home.base() / "work";
    std::filesystem::create_directories(folder);
    const auto none = runQuarryctl(
        world.grokAnswers(R"({"posts":[]})"),
        {"search", "--query", "two words", "--context-id", "ctx-9", "--cwd", folder.string()});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "(no posts found for \"two words\")\n");
    EXPECT_EQ(none.err, "");
    // No --model was given here, so the default applies; the grok-other of the earlier run does
    // not carry over.
    EXPECT_EQ(world.modelOfLastAgent(), "grok-build");
    EXPECT_TRUE(std::filesystem::exists(sessions / "ctx-9.json"));
    std::ifstream peerLog(world.home.base() / "peer.jsonl");
    std::string line, lastSessionFolder;
    // Each session line overwrites the one before, so what remains is the folder of the latest
    // run, the one given --cwd.
    while (std::getline(peerLog, line)) {
        const auto event = boost::json::parse(line).as_object();
        if (event.at("event") == "session") lastSessionFolder = event.at("cwd").as_string();
    }
    EXPECT_EQ(lastSessionFolder, folder.string());

    // Both forms of the query are given to show which wins: the positional "first" is used and
    // "second" is ignored.
    const auto json =
        runQuarryctl(world.grokAnswers(answer), {"search", "first", "--query", "second", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.err, "") << "no sampling line in the JSON form";
    const auto result = boost::json::parse(json.out).as_object();
    EXPECT_EQ(result.at("success"), true);
    EXPECT_EQ(result.at("query"), "first");
    EXPECT_EQ(result.at("harvestBackend"), "grok");
    EXPECT_EQ(result.at("posts").as_array().size(), 3u);
}

// The prompt the agent gets carries the limit; the peer echoes it back when it has no script,
// and that unreadable answer is kept in the failed result.
TEST(SearchCommand, TheLimitWordReachesTheSearchAsADecimalInteger) {
    SearchWorld world;
    struct Row {
        std::vector<std::string> limit;
        std::string sent;
    };
    // No option means 5, and "+7" must arrive as plain 7, which shows that the word is parsed as a
    // number and not passed on as typed.
    const std::vector<Row> rows{
        {{}, "5"},
        {{"--limit", "42"}, "42"},
        {{"--limit", "+7"}, "7"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> words{"search", "founders", "--json"};
        words.insert(words.end(), row.limit.begin(), row.limit.end());
        // The echoed prompt is not a readable answer, so the search fails with status 1, but the
        // echo returned in rawAnswer shows what was sent.
        const auto run = runQuarryctl(world.grokAnswers(std::nullopt), words);
        const auto label = row.limit.empty() ? std::string("(none)") : row.limit.back();
        EXPECT_EQ(run.status, 1) << label << run.err;
        const auto result = boost::json::parse(run.out).as_object();
        EXPECT_EQ(result.at("success"), false) << label;
        ASSERT_TRUE(result.contains("rawAnswer")) << label << run.out;
        const std::string raw(result.at("rawAnswer").as_string());
        // The leading line break ties the match to the start of a line in the prompt.
        EXPECT_NE(raw.find("\nlimit: " + row.sent), std::string::npos) << label << raw;
        // The check above would also accept a longer number: "limit: 50" contains "limit: 5". This
        // one rules out an extra zero after the expected digits.
        EXPECT_EQ(raw.find("\nlimit: " + row.sent + "0"), std::string::npos) << label;
    }
    // The same failure as text: its code and message on standard error.
    const auto text = runQuarryctl(world.grokAnswers(std::nullopt), {"search", "founders"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "");
    // The expected code and message are taken from a JSON run of the same search, so the two forms
    // are held to each other and not to a wording repeated here.
    const auto failed = boost::json::parse(
        runQuarryctl(world.grokAnswers(std::nullopt), {"search", "founders", "--json"}).out);
    EXPECT_EQ(text.err, failureText(std::string(failed.at("error").at("code").as_string()),
                                    std::string(failed.at("error").at("message").as_string())));
}

TEST(SearchCommand, FailuresExitOneAndABlankQueryTwo) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // A blank query is a usage error (2), in both forms.
    const auto blank = runQuarryctl(env, {"search", "   "});
    EXPECT_EQ(blank.status, 2);
    EXPECT_EQ(blank.out, "");
    EXPECT_EQ(blank.err, usageFailure("query required", "search"));
    // A lone line break counts as blank, just as spaces do.
    const auto blankJSON = runQuarryctl(env, {"search", "\n", "--json"});
    EXPECT_EQ(blankJSON.status, 2);
    EXPECT_EQ(boost::json::parse(blankJSON.out).at("success"), false);

    // Grok's quota is used up and no X API key is stored.
    auto snapshot = GrokHealthSnapshot::fresh(Timestamp::now());
    snapshot.quotaBlocked = true;
    std::filesystem::create_directories(home.root() / "Settings");
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before quarryctl reads it. Its folder must exist first, or nothing would be
    // written.
    std::ofstream(home.root() / "Settings" / "grok-health.json") << CoreJSON::encode(snapshot);
    const auto blocked = runQuarryctl(env, {"search", "founders"});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err,
              failureText("GROK_QUOTA_EXCEEDED", "Grok is blocked and no verified X "
                                                 "API key is configured for fallback."));
}

// With a verified token stored and the X API mode "always", the search goes to the X API.
TEST(SearchCommand, ThroughTheFakeXAPI) {
    TemporaryHome home;
    FakeXAPI xapi;
    xapi.acceptOnly("sealed-token");
    xapi.setDefault(FakeXAPIReply::ok(FakeXAPI::sampleSuccessBody()));
    {
        // The vault is filled inside its own block and let go before any quarryctl process reads
        // the same file.
        XAPICredentialStore vault(
            XAPICredentialStore::vaultFile(QuarryPaths::support(home.environment())));
        ASSERT_TRUE(vault.saveBearerToken("sealed-token", true).ok());
    }
    ASSERT_TRUE(GrokPreferencesFile::save({false, XAPIMode::always},
                                          home.root() / "Settings" / "grok-preferences.json")
                    .ok());
    const auto env = home.programEnvironment({{"QUARRY_X_API_BASE_URL", xapi.baseURL()}});

    const auto json = runQuarryctl(env, {"search", "founders hiring", "--json"});
    ASSERT_EQ(json.status, 0) << json.err << json.out;
    const auto result = boost::json::parse(json.out).as_object();
    EXPECT_EQ(result.at("harvestBackend"), "x-api");
    const auto& posts = result.at("posts").as_array();
    ASSERT_FALSE(posts.empty());
    // The count is checked before the text run below, which sends a request of its own.
    ASSERT_EQ(xapi.requestCount(), 1u);
    EXPECT_EQ(xapi.requests()[0].authorization, "Bearer sealed-token");

    // Each post is one card ending in an empty line, its handle first.
    const auto text = runQuarryctl(env, {"search", "founders hiring"});
    EXPECT_EQ(text.status, 0) << text.err;
    std::size_t cards = 0;
    // Steps past both line breaks after each match, so "a\n\nb\n\n" counts as two cards. This
    // holds as long as no post's own text contains an empty line.
    for (std::size_t at = 0; (at = text.out.find("\n\n", at)) != std::string::npos; at += 2)
        ++cards;
    EXPECT_EQ(cards, posts.size()) << text.out;
    // The JSON run gives the expected order and handle for the text run; both get the same
    // standing reply from the fake.
    EXPECT_TRUE(text.out.starts_with("@" + std::string(posts[0].at("handle").as_string())))
        << text.out;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
