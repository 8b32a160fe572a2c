#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/parse.hpp>

#include "QuarryCore/Error/ErrorAdvice.h"
#include "QuarryCore/Error/ErrorCatalog.h"
#include "QuarryCore/Post/TweetData.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// One monitor and three starred leads tagged "hot": what a word too many or a bulk slip loses.
void seedLeads(const TemporaryHome& home, const QuarryEnvironment& env) {
    ASSERT_EQ(runQuarryctl(env, {"monitor", "create", "--name", "Designers", "--find", "designers"})
                  .status,
              0);
    {
        LeadStore store(home.root(), LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
        for (const std::string id : {"10", "11", "12"}) {
            const auto post = TweetData::make({.postId = id,
                                               .url = "https://x.com/ann/status/" + id,
                                               .handle = "ann",
                                               .text = "need a designer"});
            ASSERT_TRUE(store
                            .upsertCaughtPost("monitor-designers", post, {}, MatchStrength::strong,
                                              std::nullopt, std::nullopt,
                                              Timestamp::fromSeconds(1'700'000'000))
                            .persisted());
        }
    }
    for (const std::string id : {"10", "11", "12"})
        ASSERT_EQ(runQuarryctl(env, {"monitor", "star", id}).status, 0);
    ASSERT_EQ(runQuarryctl(env, {"leads", "tag", "10", "11", "12", "--set", "hot", "--yes"}).status,
              0);
}

// A usage failure in the one form: the error line, then one line of what to do.
void expectUsageForm(const CLIRun& run, const Words& words) {
    const auto label = commandLabel(words);
    EXPECT_EQ(run.status, 2) << label << run.err;
    EXPECT_EQ(run.out, "") << label;
    const auto lines = outputLines(run.err);
    ASSERT_EQ(lines.size(), 2u) << label << run.err;
    EXPECT_TRUE(lines[0].starts_with("error: CLI_USAGE_ERROR: ")) << label << run.err;
    EXPECT_FALSE(lines[1].empty()) << label;
    EXPECT_FALSE(lines[1].starts_with("error")) << label << run.err;
}

struct Refusal {
    Words words;
    std::string message; // the error line after "error: CLI_USAGE_ERROR: "
};

// Every word is read or refused: a word no command reads is a usage error naming it, and the
// support folder keeps every byte (`monitor delete A B` used to delete A and exit 0).
TEST(CommandWords, AWordNoCommandReadsIsAUsageErrorThatChangesNothing) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeads(home, env);
    const auto before = folderSnapshot(home.base());
    const std::vector<Refusal> cases{
        {{"monitor", "delete", "monitor-designers", "B", "--yes"},
         "monitor delete takes one word before its options; `B` is one too many"},
        {{"monitor", "star", "10", "11"},
         "monitor star takes one word before its options; `11` is one too many"},
        {{"doctor", "please"}, "doctor takes no words of its own; `please` is not read"},
        {{"version", "now", "please"}, "version takes no words of its own; `now` is not read"},
        {{"leads", "inbox", "-n", "5"},
         "unknown option -n for leads inbox (options are written in full, as --name)"},
        {{"monitor", "list", "-x"},
         "unknown option -x for monitor list (options are written in full, as --name)"},
        {{"monitor", "list", "-j"}, "unknown option -j for monitor list (did you mean --json?)"},
        {{"monitor", "list", "-q"}, "unknown option -q for monitor list (did you mean --quiet?)"},
        {{"monitor", "delete", "monitor-designers", "-f"},
         "unknown option -f for monitor delete (options are written in full, as --name)"},
        {{"-v"},
         "unknown option -v (before a command quarryctl takes --json, --quiet, --verbose, "
         "--version and --help)"},
        {{"leads", "inbox", "--limit", "5", "--limit=6"},
         "--limit is given twice for leads inbox; give it once"},
        {{"leads", "tag", "10", "--set", "a", "--set", "b"},
         "--set is given twice for leads tag; give it once"},
        {{"email", "smtp", "set", "--host", "h", "--from-name", "a", "--fromName", "b"},
         "--from-name is given twice for email smtp; give it once"},
        {{"leads", "show", "10", "11"},
         "leads show takes one word before its options; `11` is one too many"},
        {{"judge", "backend", "set", "grok", "extra"},
         "judge backend takes two words before its options; `extra` is one too many"},
    };
    for (const auto& c : cases) {
        const auto run = runQuarryctl(env, c.words);
        expectUsageForm(run, c.words);
        EXPECT_EQ(outputLines(run.err).front(), "error: CLI_USAGE_ERROR: " + c.message)
            << commandLabel(c.words);
    }
    EXPECT_EQ(folderSnapshot(home.base()), before);

    // The bulk forms take several ids where their help says so, and a documented repeat is kept.
    const auto seen = runQuarryctl(env, {"monitor", "seen", "10", "11"});
    EXPECT_EQ(seen.status, 0) << seen.err;
    EXPECT_EQ(seen.out, "seen: 2\n");
    const auto fixes = runQuarryctl(env, {"monitor", "fix", "safe", "monitor-designers",
                                          "--issue-code", "A", "--issue-code", "B", "--json"});
    EXPECT_NE(fixes.status, 2) << fixes.err;
}

// A value outside what works is refused with what is accepted, before anything is stored.
TEST(CommandWords, AValueOutsideWhatWorksIsRefusedWithItsBounds) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    ASSERT_EQ(runQuarryctl(env, {"monitor", "list"}).status, 0);
    const auto before = folderSnapshot(home.base());
    const std::string longFind(104'000, 'a');
    const std::string longQuery(513, 'q');
    const Words create{"monitor", "create", "--name", "D", "--find", "designers"};
    const auto creating = [&](Words more) {
        Words out = create;
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    const std::vector<Refusal> cases{
        {creating({"--language", "english"}),
         "--language english is not an ISO 639-1 code X searches by, as en or de (am ar bg bn "
         "bo ca cs cy da de dv el en es et eu fa fi fr gu he hi hr ht hu hy id is it ja ka km kn "
         "ko lo lt lv ml mr ms my ne nl no or pa pl ps pt ro ru sd si sk sl sr sv ta te th tl tr "
         "ug uk ur vi zh)"},
        {creating({"--min-likes", "-5"}), "--min-likes -5 is not a count (0 to 1000000000)"},
        {{"leads", "inbox", "--limit", "0"}, "--limit 0 is not a number of rows (1 to 100000)"},
        {{"leads", "inbox", "--limit", "-3"}, "--limit -3 is not a number of rows (1 to 100000)"},
        {{"search", "designers", "--limit", "0"}, "--limit 0 is not a number of posts (1 to 100)"},
        {{"leads", "inbox", "--mode", "bogus"},
         "--mode bogus is not accepted (list, triage, digest)"},
        {{"leads", "update", "--action", "note", "10"},
         "--action note is not accepted (archive, unarchive, set_tags, record_reply)"},
        {{"monitor", "draft", "--find", longFind},
         "--find is 104000 characters long; X takes a search of at most 512 characters"},
        {creating({"--operators", longQuery}),
         "--operators is 513 characters long; X takes a search of at most 512 characters"},
        {{"search", longQuery},
         "the search is 513 characters long; X takes a search of at most 512 characters"},
        {{"search", "designers", "wanted"},
         "search takes one quoted text; `wanted` is one word too many (put the words in quotes)"},
        {{"monitor", "create", "--name", "", "--find", "designers"},
         "--name is empty; give the monitor its name"},
        {{"monitor", "create", "--name", "D", "--find", "  "},
         "--find is empty; give the monitor its find"},
    };
    for (const auto& c : cases) {
        const auto run = runQuarryctl(env, c.words);
        expectUsageForm(run, c.words);
        EXPECT_EQ(outputLines(run.err).front(), "error: CLI_USAGE_ERROR: " + c.message)
            << commandLabel(c.words);
    }
    EXPECT_EQ(folderSnapshot(home.base()), before);
    // A code X takes is stored as given; 512 characters are still a search.
    EXPECT_EQ(runQuarryctl(env, creating({"--language", "de"})).status, 0);
    const auto longest =
        runQuarryctl(env, {"monitor", "create", "--name", "Long", "--find", std::string(512, 'f')});
    EXPECT_EQ(longest.status, 0) << longest.err;
}

// A tag filter that keeps nothing once made a tag would match every lead: refused in the
// command line and in the MCP server alike, and no lead changes.
TEST(CommandWords, ATagFilterThatNamesNoTagIsRefusedEverywhere) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeads(home, env);
    const auto before = folderSnapshot(home.base());
    const std::vector<Refusal> cases{
        {{"leads", "archive", "--filter-tag", "", "--yes"},
         "--filter-tag \"\" names no tag: a tag holds letters or digits"},
        {{"leads", "archive", "--filter-tag", "%", "--yes"},
         "--filter-tag \"%\" names no tag: a tag holds letters or digits"},
        {{"leads", "archive", "--filter-tag", "#!", "--yes"},
         "--filter-tag \"#!\" names no tag: a tag holds letters or digits"},
        {{"leads", "archive", "--filter-account-tag", "***", "--yes"},
         "--filter-account-tag \"***\" names no tag: a tag holds letters or digits"},
        {{"leads", "tag", "--filter-tag", "%", "--set", "zzz", "--yes"},
         "--filter-tag \"%\" names no tag: a tag holds letters or digits"},
        {{"leads", "inbox", "--tag", "%"},
         "--tag \"%\" names no tag: a tag holds letters or digits"},
        {{"leads", "account", "list", "--tag", "%"},
         "--tag \"%\" names no tag: a tag holds letters or digits"},
        {{"leads", "archive", "--filter-tag", "--yes"}, "--filter-tag needs a value"},
    };
    for (const auto& c : cases) {
        const auto run = runQuarryctl(env, c.words);
        expectUsageForm(run, c.words);
        EXPECT_EQ(outputLines(run.err).front(), "error: CLI_USAGE_ERROR: " + c.message)
            << commandLabel(c.words);
    }
    const std::string input =
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"
        "\n"
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"lead_update","arguments":{"action":"archive","filter":{"accountTag":"***"}}}})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"lead_inbox","arguments":{"tag":"%"}}})"
        "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"lead_account","arguments":{"tag":"#!"}}})"
        "\n";
    const auto mcp = runQuarryctl(env, {"mcp"}, input);
    EXPECT_EQ(mcp.status, 0) << mcp.err;
    const auto answers = outputLines(mcp.out);
    ASSERT_EQ(answers.size(), 4u) << mcp.out;
    for (std::size_t i = 1; i < answers.size(); ++i) {
        const auto answer = boost::json::parse(answers[i]).as_object();
        const auto& result = answer.at("result").as_object();
        EXPECT_TRUE(result.at("isError").as_bool()) << answers[i];
        const auto& error = result.at("structuredContent").at("error").as_object();
        EXPECT_EQ(error.at("code").as_string(), "CLI_USAGE_ERROR") << answers[i];
        EXPECT_NE(std::string(error.at("message").as_string()).find("names no tag"),
                  std::string::npos)
            << answers[i];
    }
    EXPECT_EQ(folderSnapshot(home.base()), before);
    // A tag that is one still acts, on exactly the leads that carry it.
    const auto hot = runQuarryctl(env, {"leads", "inbox", "--tag", "#hot", "--json"});
    EXPECT_EQ(hot.status, 0) << hot.err;
    EXPECT_EQ(boost::json::parse(hot.out).at("leads").as_array().size(), 3u);
}

// What one run of quarryctl on a new pseudo-terminal gave when `answer` (a line, or nothing)
// was typed once its question showed: standard input, output and error are all the terminal.
struct Answered {
    int status = -1;
    std::string text;
};

Answered runAnswering(const QuarryEnvironment& environment, const Words& words,
                      const std::optional<std::string>& answer) {
    std::vector<std::string> envText = environment.block();
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText{QUARRYCTL_PATH};
    argText.insert(argText.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    int master = -1;
    int slave = -1;
    Answered run;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::close(master);
        ::close(slave);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(slave);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool answered = false;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
        const auto n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        run.text.append(buffer, static_cast<std::size_t>(n));
        if (!answered && answer && run.text.find("[y/N] ") != std::string::npos) {
            const std::string line = *answer + "\n";
            EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            answered = true;
        }
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.text.erase(std::remove(run.text.begin(), run.text.end(), '\r'), run.text.end());
    return run;
}

std::size_t activeLeads(const QuarryEnvironment& env) {
    const auto run = runQuarryctl(env, {"leads", "inbox", "--json"});
    return boost::json::parse(run.out).at("leads").as_array().size();
}

// A change to more than one lead and a monitor's deletion ask first on a terminal (no is the
// default) and need --yes off one; each says how to undo it where it can be undone.
TEST(Confirmation, BulkAndDestructiveChangesAskFirst) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeads(home, env);
    const auto before = folderSnapshot(home.base());

    // Off a terminal: refused, naming --yes, and nothing changed.
    for (const Words& words : {Words{"leads", "archive", "10", "11"},
                               Words{"leads", "archive", "--filter-state", "active"},
                               Words{"leads", "update", "--action", "archive", "10", "11"},
                               Words{"leads", "tag", "--filter-tag", "hot", "--set", "cold"},
                               Words{"monitor", "delete", "monitor-designers"}}) {
        const auto run = runQuarryctl(env, words);
        expectUsageForm(run, words);
        EXPECT_EQ(outputLines(run.err).back(), "give --yes to go on without the question")
            << commandLabel(words);
    }
    // On a terminal: no answer, "n" and a stray word are all no.
    for (const std::optional<std::string>& answer :
         {std::optional<std::string>(""), std::optional<std::string>("n"),
          std::optional<std::string>("sure")}) {
        const auto run = runAnswering(env, {"leads", "archive", "10", "11"}, answer);
        EXPECT_EQ(run.status, 1) << run.text;
        EXPECT_NE(run.text.find("Archive 2 leads? [y/N] "), std::string::npos) << run.text;
        EXPECT_NE(run.text.find("error: CLI_NOT_CONFIRMED: "), std::string::npos) << run.text;
    }
    EXPECT_EQ(folderSnapshot(home.base()), before);

    // One lead is no bulk change: done at once.
    const auto one = runQuarryctl(env, {"leads", "archive", "12"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "archived 1 leads\n");
    EXPECT_EQ(one.err, "");
    // Yes on a terminal goes on, and the undo it prints restores exactly those leads.
    const auto yes = runAnswering(env, {"leads", "archive", "10", "11"}, "y");
    EXPECT_EQ(yes.status, 0) << yes.text;
    EXPECT_NE(yes.text.find("undo: quarryctl leads unarchive 10 11\n"), std::string::npos)
        << yes.text;
    EXPECT_EQ(activeLeads(env), 0u);
    const auto undo = runQuarryctl(env, {"leads", "unarchive", "10", "11", "12"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(activeLeads(env), 3u);

    // The filter form acts on what it matched, at most its limit, with --yes off a terminal.
    const auto limited = runQuarryctl(
        env, {"leads", "archive", "--filter-tag", "hot", "--filter-limit", "2", "--yes"});
    EXPECT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(limited.out, "archived 2 leads\n");
    EXPECT_EQ(activeLeads(env), 1u);

    // A monitor's deletion is asked about even alone, and a yes deletes it.
    const auto kept = runAnswering(env, {"monitor", "delete", "monitor-designers"}, "N");
    EXPECT_EQ(kept.status, 1) << kept.text;
    EXPECT_NE(kept.text.find("Delete monitor monitor-designers (Designers)? It cannot be "
                             "undone. [y/N] "),
              std::string::npos)
        << kept.text;
    EXPECT_EQ(runQuarryctl(env, {"monitor", "get", "monitor-designers"}).status, 0);
    const auto gone = runQuarryctl(env, {"monitor", "delete", "monitor-designers", "--yes"});
    EXPECT_EQ(gone.status, 0) << gone.err;
    EXPECT_EQ(gone.out, "deleted monitor-designers\n");
    // A monitor that is not there is a not-found, not a question.
    const auto missing = runQuarryctl(env, {"monitor", "delete", "monitor-designers"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.starts_with("error: MONITOR_NOT_FOUND: ")) << missing.err;
}

// A create that would replace a monitor of the same name asks on a terminal; off one it goes on
// (agents rely on that) and says on standard error what it replaced.
TEST(Confirmation, ACreateThatReplacesAMonitorAsksOrSaysWhatItReplaced) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    ASSERT_EQ(runQuarryctl(env, {"monitor", "create", "--name", "Designers", "--find", "designers"})
                  .status,
              0);
    const auto before = folderSnapshot(home.base());
    const Words replace{"monitor", "create", "--name", "Designers", "--find", "illustrators"};
    const auto asked = runAnswering(env, replace, "n");
    EXPECT_EQ(asked.status, 1) << asked.text;
    EXPECT_NE(asked.text.find("Monitor monitor-designers (Designers) exists. Replace its find, "
                              "schedule, operators and filters? [y/N] "),
              std::string::npos)
        << asked.text;
    EXPECT_EQ(folderSnapshot(home.base()), before);

    const auto script = runQuarryctl(env, replace);
    EXPECT_EQ(script.status, 0) << script.err;
    EXPECT_NE(script.err.find("replaced monitor monitor-designers; it was: find \"designers\""),
              std::string::npos)
        << script.err;
    const auto got = runQuarryctl(env, {"monitor", "get", "monitor-designers", "--json"});
    EXPECT_NE(got.out.find("illustrators"), std::string::npos);
    // A new name is no replacement: nothing is asked or said.
    const auto fresh = runAnswering(
        env, {"monitor", "create", "--name", "Writers", "--find", "writers"}, std::nullopt);
    EXPECT_EQ(fresh.status, 0) << fresh.text;
    EXPECT_EQ(fresh.text.find("[y/N]"), std::string::npos) << fresh.text;
}

// The forms failures used to take (a bare usage line, a code without "error:" or a fix) are
// gone: every usage failure is the one form on standard error, and with --json the envelope on
// standard output.
TEST(ErrorForm, EveryUsageFailureHasTheOneForm) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const std::vector<Words> cases{
        {"reply"},
        {"reply", "commit", "999", "--text", "   "},
        {"doctor", "explain", "nope"},
        {"monitor", "launchd", "bogus"},
        {"monitor"},
        {"leads"},
        {"contact"},
        {"identity"},
        {"voice"},
        {"reply", "draft"},
        {"reply", "commit"},
        {"monitor", "get"},
        {"monitor", "delete"},
        {"monitor", "create"},
        {"monitor", "run"},
        {"leads", "show"},
        {"leads", "tag"},
        {"identity", "set"},
        {"voice", "bootstrap"},
        {"contact", "undo"},
        {"contact", "history"},
        {"store", "import"},
        {"help", "search", "  "},
        {"search"},
        {"run", "start", "--wait", "home"},
        {"credentials", "x-api", "bogus"},
        {"grok", "x-api-mode", "bogus"},
        {"completion", "tcsh"},
        {"judge", "backend", "set"},
        {"email"},
        {"webhook", "set"},
    };
    for (const auto& words : cases) {
        expectUsageForm(runQuarryctl(env, words), words);
        auto json = words;
        json.push_back("--json");
        const auto run = runQuarryctl(env, json);
        EXPECT_EQ(run.status, 2) << commandLabel(json) << run.err;
        EXPECT_EQ(run.err, "") << commandLabel(json);
        const auto parsed = boost::json::parse(run.out).as_object();
        EXPECT_FALSE(parsed.at("success").as_bool()) << commandLabel(json);
        EXPECT_EQ(parsed.at("error").at("code").as_string(), "CLI_USAGE_ERROR")
            << commandLabel(json);
    }
    // The fix names the command's own help.
    EXPECT_EQ(outputLines(runQuarryctl(env, {"monitor", "get"}).err).back(),
              "run `quarryctl help monitor get` for what it takes");
}

// Every code a source file can print is in the catalogue, so `doctor explain` knows it; the
// words that only look like codes (variables, audit findings) are left out by where they stand.
TEST(ErrorForm, EveryCodeTheSourcesCanPrintIsCatalogued) {
    const fs::path source = QUARRY_SOURCE_DIR;
    const std::regex literal("\"([A-Z][A-Z0-9]*(_[A-Z0-9]+)+)\"");
    // Environment variables and the audit's findings (AgentWorkflow*), which are no failures.
    const std::regex notACode("^(QUARRY|XDG|DBUS|WAYLAND|NO_COLOR|QUARRYCTL)(_.*)?$");
    std::set<std::string> codes;
    for (const auto* folder : {"cli", "QuarryEngine", "QuarryCore", "Quarry"}) {
        for (const auto& entry : fs::recursive_directory_iterator(source / folder)) {
            const auto path = entry.path();
            if (!entry.is_regular_file() ||
                (path.extension() != ".cpp" && path.extension() != ".h"))
                continue;
            if (path.filename().string().starts_with("AgentWorkflow")) continue;
            std::ifstream in(path);
            const std::string text(std::istreambuf_iterator<char>(in), {});
            for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
                if (!std::regex_match((*it)[1].str(), notACode)) codes.insert((*it)[1].str());
        }
    }
    // The scan reaches the codes that used to be missing.
    for (const auto* known :
         {"X_API_AUTH_FAILED", "X_API_SEARCH_FAILED", "JUDGE_STATS_FAILED", "HELP_TOPIC_NOT_FOUND",
          "CONTRACT_EXPORT_DRIFT", "CONTRACT_EXPORT_FAILED", "MONITOR_RUN_DUPLICATE"})
        EXPECT_TRUE(codes.count(known)) << known;
    TemporaryHome home;
    const auto env = home.programEnvironment();
    for (const auto& code : codes) {
        EXPECT_TRUE(ErrorCatalog::find(code)) << code << " is printed but not catalogued";
        EXPECT_TRUE(ErrorAdvice::hasOwnAdvice(code)) << code << " has no fix for people";
    }
    for (const auto* code : {"X_API_AUTH_FAILED", "MONITOR_RUN_DUPLICATE", "CLI_NOT_CONFIRMED"}) {
        const auto run = runQuarryctl(env, {"doctor", "explain", code});
        EXPECT_EQ(run.status, 0) << code << run.err;
        EXPECT_TRUE(run.out.starts_with(std::string(code) + ": ")) << run.out;
    }
}

// A fix fits every command that raises its code: a run already going is not a doctor's matter,
// and a search error names no option that `monitor run` lacks.
TEST(ErrorForm, AFixFitsTheCommandsThatRaiseItsCode) {
    const auto duplicate = ErrorAdvice::forPeople("MONITOR_RUN_DUPLICATE");
    EXPECT_EQ(duplicate.find("doctor"), std::string::npos) << duplicate;
    for (const auto* code : {"X_SEARCH_ERROR", "GROK_TIMEOUT"}) {
        const auto fix = ErrorAdvice::forPeople(code);
        EXPECT_EQ(fix.find("--limit"), std::string::npos) << code << ": " << fix;
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
