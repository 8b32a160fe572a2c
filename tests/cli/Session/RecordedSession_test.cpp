// The real program answers a fixed session exactly as it did when the session was recorded:
// the usage and help texts, the JSON of a command from every family, and an MCP stdio session
// over a small seeded store. A refactoring of the command or tool tables must not move a byte.
// With QUARRY_RECORD_SESSION=1 the test writes the recordings instead of comparing them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Platform/ProcessVariables.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Seeded times are fixed and long past; anything later was made by the session itself.
constexpr std::int64_t seededEpoch = 1740000000; // 2025-02-19T21:20:00Z
// Seconds; the seeds below are spaced in multiples of it after seededEpoch.
constexpr std::int64_t hour = 3600;
// The cut between seeded and session times, 1743600000 in seconds. The last seed lies only 8 hours
// after seededEpoch, so there is ample room for more, but a seed placed beyond 1000 hours would be
// taken for a time of the session and vanish from the recording as "<time>".
constexpr std::int64_t latestSeededTime = seededEpoch + 1000 * hour;

// Points into the source tree and not the build folder, so a recording run overwrites the files
// that later runs compare with.
fs::path fixtureFolder() {
    return fs::path(QUARRY_SOURCE_DIR) / "tests" / "cli" / "Session";
}

// Only the exact value "1" switches to recording; unset, "0" or "true" all leave the test
// comparing.
bool recording() {
    const char* value = quarry::ProcessVariables::find("QUARRY_RECORD_SESSION");
    return value && std::string(value) == "1";
}

// Two monitors, two leads of the first, a weak caught post and a contact with alice.
void seedStore(const TemporaryHome& home) {
    // The store gets an empty rewrite hook and a notifier that does nothing, so seeding sets off
    // no work besides the writes themselves.
    LeadStore store(home.root(), LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
    savedMonitor(store, "m1", "Design", std::nullopt, seededEpoch);
    // Saved live first, then changed in the returned copy and saved again under the same id, which
    // leaves one live and one paused monitor for the list commands. It is made 60 seconds after
    // m1, so the two creation times differ.
    auto paused = savedMonitor(store, "m2", "Widgets", std::nullopt, seededEpoch + 60);
    paused.live = false;
    ASSERT_TRUE(store.saveMonitor(paused).ok());
    const SeedPost alice{
        "1001", "alice", "who makes widgets? need one by friday", seededEpoch + 2 * hour, 120, 4};
    // The escaped bytes are UTF-8 text outside ASCII, so output that carries this post also pins
    // how such characters are written.
    const SeedPost bob{
        "1002", "bob", "widgets wanted \xE6\x9D\xB1\xE4\xBA\xAC", seededEpoch + 3 * hour, 7, 1};
    // Each lead is stamped two hours after its post, 2 to 4 for alice and 3 to 5 for bob. Posts
    // and leads all have distinct times, so sorting by either has no ties.
    seedLead(store, "m1", alice, seededEpoch + 4 * hour);
    seedLead(store, "m1", bob, seededEpoch + 5 * hour);
    catchPost(store, "m1", {"1003", "carol", "any widget shops?", seededEpoch + 6 * hour},
              MatchStrength::weak, seededEpoch + 7 * hour);
    // Opened on the same root as the lead store, so that both kinds of record belong to one home.
    ContactStore contacts(home.root());
    Contact contact{};
    contact.id = "contact-1";
    // Derived from the same post that seeded the lead, instead of being spelt out, so the contact
    // and the lead agree on the account even if the form of account ids changes.
    contact.accountId = LeadStore::accountId(tweet(alice));
    contact.postId = "1001";
    contact.source = ContactSource::manual;
    contact.note = "sent a DM";
    contact.at = sinceEpoch(seededEpoch + 8 * hour);
    contact.confirmed = true;
    // The ASSERT macros return from the function they stand in, which is why this helper returns
    // void. A failure here marks the test as failed but does not by itself stop the caller.
    ASSERT_FALSE(contacts.log(contact).failure());
}

bool digitsAt(const std::string& text, std::size_t at, std::size_t count) {
    // Checked before the loop so that no index passes the end; callers may therefore probe at any
    // position, including the last characters of a text.
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// Like digitsAt, but accepts a to f in either case, so ids are recognised whichever way they are
// spelt.
bool hexRun(const std::string& text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// "2026-01-02T03:04:05Z" (with optional fraction) at `at`: its length, or 0.
std::size_t isoTimeAt(const std::string& t, std::size_t at) {
    // The order of these tests keeps the indexing in range: each successful digitsAt proves that
    // the text reaches at least to the separator read next, and the length test comes before the
    // "T" at offset 10. Only the shape is checked, not whether the month or hour is a possible
    // one.
    if (!digitsAt(t, at, 4) || t[at + 4] != '-' || !digitsAt(t, at + 5, 2) || t[at + 7] != '-' ||
        !digitsAt(t, at + 8, 2) || t.size() < at + 19 || t[at + 10] != 'T' ||
        !digitsAt(t, at + 11, 2) || t[at + 13] != ':' || !digitsAt(t, at + 14, 2) ||
        t[at + 16] != ':' || !digitsAt(t, at + 17, 2))
        return 0;
    // The 19 characters from the year to the seconds are matched by now. For
    // "2026-01-02T03:04:05Z" the "Z" is at offset 19 and the result is 20; with ".250Z" it is 24,
    // and with "+00:00" it is 25.
    std::size_t end = at + 19;
    if (end < t.size() && t[end] == '.') {
        ++end;
        while (end < t.size() && std::isdigit(static_cast<unsigned char>(t[end]))) ++end;
    }
    if (end < t.size() && t[end] == 'Z') return end + 1 - at;
    // Here end is at most the length of the text, which compare accepts as a start; at the very
    // end it compares an empty piece and finds no match.
    if (t.compare(end, 6, "+00:00") == 0) return end + 6 - at;
    // A time without a zone, or with an offset other than zero, is not recognised and stays in the
    // transcript as it is.
    return 0;
}

// A time written during the session (later than every seeded one), not a seeded time.
bool madeBySession(const std::string& iso) {
    const auto parsed = Timestamp::parseRFC3339AllowingFraction(iso);
    // A text that has the shape of a time but does not parse counts as made by the session, so it
    // is replaced as well. A seeded time such as seededEpoch + 2 * hour is below the limit and
    // stays readable, so a change in how it is printed still shows.
    return !parsed || parsed->floorSeconds() > latestSeededTime;
}

// "8-4-4-4-12" hexadecimal digits at `at`.
bool uuidAt(const std::string& t, std::size_t at) {
    // Lengths of the groups between hyphens. With the four hyphens they add up to 36, the length
    // that the normaliser cuts out and skips after a match; the two must change together.
    static const std::size_t runs[] = {8, 4, 4, 4, 12};
    std::size_t p = at;
    for (std::size_t i = 0; i < 5; ++i) {
        if (!hexRun(t, p, runs[i])) return false;
        p += runs[i];
        // A hyphen is required after the first four groups but not after the last. What follows
        // the id is not looked at, so an id inside a longer word is found too.
        if (i < 4) {
            if (p >= t.size() || t[p] != '-') return false;
            ++p;
        }
    }
    return true;
}

// What truly varies from run to run, replaced by names: the temporary folder, the program's
// folder and build, the times the session wrote and the random ids it made (numbered in order of
// appearance, so that a repeated id stays visibly the same one).
struct Normaliser {
    // Pairs of text and replacement, applied in the order of the list, so an earlier entry takes
    // effect before a later one that overlaps it.
    std::vector<std::pair<std::string, std::string>> literals;
    // Keys whose numbers are measured durations, or ages of what the session itself wrote.
    std::vector<std::string> measured = {"elapsedMs", "msPerPost", "secondsAgo"};
    // Verdicts drawn from a measured duration, and the words they are shown in.
    std::vector<std::pair<std::string, std::string>> measuredVerdicts = {
        {"\"slice3DeckRecommended\": true", "\"slice3DeckRecommended\": <measured>"},
        {"\"slice3DeckRecommended\": false", "\"slice3DeckRecommended\": <measured>"},
        {"\"slice3DeckRecommended\":true", "\"slice3DeckRecommended\":<measured>"},
        {"\"slice3DeckRecommended\":false", "\"slice3DeckRecommended\":<measured>"},
        {"slice3 deck recommended", "slice3 deck <measured>"},
        {"slice3 deck skip", "slice3 deck <measured>"}};
    // Lower-case id to its "<uuid-N>" name. It is kept between calls, so an id created by one
    // command carries the same name when a later command prints it; a fresh map for each command
    // would lose that link.
    std::map<std::string, std::string> uuids;

    // Works on the raw text instead of parsed JSON, because a transcript mixes JSON with plain
    // text. For example, "elapsedMs": 12.5 becomes "elapsedMs": <measured>, with the spacing after
    // the colon kept so that a change of layout still counts as a difference.
    void replaceMeasured(std::string& text) const {
        for (const auto& key : measured) {
            const std::string quoted = "\"" + key + "\":";
            for (auto at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at)) {
                auto start = at + quoted.size();
                while (start < text.size() && text[start] == ' ') ++start;
                auto end = start;
                // These characters cover signs, fractions and exponents, so a value such as
                // 1.5e-05 is taken whole and leaves no varying tail behind.
                while (end < text.size() && std::string_view("0123456789.eE+-").find(text[end]) !=
                                                std::string_view::npos)
                    ++end;
                text.replace(start, end - start, "<measured>");
                // The search goes on from behind the key just handled, so the same key is not
                // found again and the loop ends.
                at = start;
            }
        }
        for (const auto& [from, to] : measuredVerdicts)
            for (auto at = text.find(from); at != std::string::npos;
                 at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
    }

    std::string operator()(std::string text) {
        // The fixed replacements run over the whole text first and the scan for times and ids
        // comes last, so a folder name or build text is replaced whole before any part of it could
        // be taken for an id or a time.
        replaceMeasured(text);
        for (const auto& [from, to] : literals) {
            // An empty search text is found at every position, and each replacement would make the
            // text longer, so the loop below would never end. This matters if the program reports
            // an empty build.
            if (from.empty()) continue;
            for (auto at = text.find(from); at != std::string::npos;
                 at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        }
        std::string out;
        out.reserve(text.size());
        // Copies the text from left to right in one pass. A recognised time or id is skipped whole
        // and its name is written to the output only, so names are not scanned again.
        for (std::size_t i = 0; i < text.size();) {
            if (const auto n = isoTimeAt(text, i); n && madeBySession(text.substr(i, n))) {
                out += "<time>";
                i += n;
            } else if (uuidAt(text, i)) {
                // Folded to lower case for the lookup, so an id shown once in capitals and once in
                // small letters gets one name.
                auto key = text.substr(i, 36);
                for (auto& c : key)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                auto [it, added] = uuids.emplace(key, "");
                // The size already includes the id just added, so the first one becomes
                // "<uuid-1>". Since the numbers follow first appearance, a command that shows a
                // new id early in the session renumbers the ids first seen after it.
                if (added) it->second = "<uuid-" + std::to_string(uuids.size()) + ">";
                out += it->second;
                i += 36;
            } else {
                out += text[i++];
            }
        }
        return out;
    }
};

std::string readFile(const fs::path& path) {
    // Binary, so that line endings are compared as stored. A file that cannot be opened reads as
    // empty text, which expectRecorded relies on to report a missing recording.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first line where the two texts part, with the place in it, for a readable failure.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    const auto want = outputLines(expected);
    const auto got = outputLines(actual);
    // Runs to the longer of the two, so a text that merely stops early is reported too, with
    // "<end>" standing for its missing line.
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        const std::string a = i < want.size() ? want[i] : "<end>";
        const std::string b = i < got.size() ? got[i] : "<end>";
        if (a == b) continue;
        std::size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
        // Shows up to 60 characters before the difference, for long JSON lines. A difference at
        // index 100 gives an excerpt from index 40. The start never exceeds the matching part, so
        // it is within both lines and substr cannot throw.
        const auto from = at > 60 ? at - 60 : 0;
        return "line " + std::to_string(i + 1) + ", column " + std::to_string(at + 1) +
               "\n  recorded: " + a.substr(from, 160) + "\n  now:      " + b.substr(from, 160);
    }
    return "texts differ only in their last line feed";
}

// Compares with the recording (or writes it); the text of this run is left beside the build
// for a diff.
void expectRecorded(const std::string& name, const std::string& actual) {
    const auto path = fixtureFolder() / name;
    if (recording()) {
        // The stream is a temporary, so the file is flushed and closed when the statement ends.
        // Nothing is compared in this mode.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
        return;
    }
    const auto expected = readFile(path);
    // An empty recording is treated like a missing one. The test must not pass, or create the file
    // by itself, just because there is nothing to compare with.
    ASSERT_FALSE(expected.empty()) << "no recording at " << path;
    if (expected == actual) return;
    const auto mine = fs::path(QUARRY_TEST_BINARY_DIR) / ("now-" + name);
    std::ofstream(mine, std::ios::binary | std::ios::trunc) << actual;
    ADD_FAILURE() << name << " differs from the recording at " << firstDifference(expected, actual)
                  << "\n(this run's text: " << mine << ")";
}

std::string shownWords(const Words& words) {
    std::string out = "quarryctl";
    for (const auto& word : words) {
        // Quotes only words that are empty or hold a space or quote, so that {"run", "result",
        // "search: logo"} reads as quarryctl run result 'search: logo'. This is a heading for the
        // transcript; the program gets the separate words.
        const bool plain = !word.empty() && word.find_first_of(" \"'") == std::string::npos;
        out += plain ? " " + word : " '" + word + "'";
    }
    return out;
}

// Turns "/tmp/x" into "\/tmp\/x", the other form in which a path can appear in JSON output.
std::string escapedSlashes(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '/' ? std::string("\\/") : std::string(1, c);
    return out;
}

// One home and one normaliser for a whole session: commands run through it see what earlier ones
// wrote, and ids keep their names from one command to the next.
struct SessionHome {
    TemporaryHome home;
    // What the program is given over the home's own environment.
    QuarryEnvironment::Variables env;
    Normaliser normalise;

    SessionHome() {
        fs::create_directories(home.home() / ".config");
        // Nothing of the machine's own settings, locale or zone reaches the program.
        env = {{"XDG_CONFIG_HOME", (home.home() / ".config").string()},
               {"TZ", "UTC"},
               {"LANG", "C.UTF-8"},
               {"LC_ALL", "C.UTF-8"},
               {"PATH", "/usr/bin:/bin"},
               {"QUARRY_INSTALL_ID", "00000000-0000-4000-8000-000000000001"},
               {"COLUMNS", "100"}};
        // Comes before the first start of the program, so even the version query below runs
        // against the seeded home.
        seedStore(home);
        const auto version = runQuarryctl(home.programEnvironment(env), {"version", "--json"});
        // Copied by value, because the parsed document is a temporary that is gone after this
        // statement.
        const auto build = boost::json::parse(version.out).at("build").as_string();
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {home.base().string(), "<tmp>"},
                 {fs::path(QUARRYCTL_PATH).parent_path().string(), "<bin>"},
                 {std::string(build), "<build>"}}) {
            normalise.literals.emplace_back(from, to);
            // The same text as the shared JSON writer escapes it.
            normalise.literals.emplace_back(escapedSlashes(from), to);
        }
    }

    std::string run(const Words& words, std::optional<std::string> input = std::nullopt) {
        // Each call starts a new process; state passes between calls only through the files in the
        // home.
        const auto result = runQuarryctl(home.programEnvironment(env), words, std::move(input));
        // The heading goes through the normaliser together with the output, so a temporary path
        // given as an argument is replaced there too. Exit status and both streams are recorded,
        // so text that moves from one stream to the other counts as a difference.
        return normalise("== " + shownWords(words) + "\nexit " + std::to_string(result.status) +
                         "\n-- out\n" + result.out + "\n-- err\n" + result.err + "\n");
    }

    // From now on the program finds the fake Grok CLI's files.
    void use(const FakeGrok& fake) {
        // Overwrites variables of the same name set by the constructor, and affects only the runs
        // that follow.
        for (const auto& [name, value] : fake.variables()) env[name] = value;
    }
};

TEST(RecordedSession, TheCommandLineAnswersAsRecorded) {
    SessionHome session;
    // Lies under the temporary base, so its path appears in the transcript as
    // "<tmp>/monitors.json".
    const auto monitorFile = session.home.base() / "monitors.json";
    std::ofstream(monitorFile)
        << R"({"dryRun":false,"monitors":[{"name":"Logos","find":"need a logo designer",)"
           R"("filters":{"language":"en","tweetType":"original","excludeWords":[]},)"
           R"("schedule":{"kind":"manual","timezoneIdentifier":"UTC","adaptive":true},)"
           R"("notify":false}]})";
    // In order: reads of the seeded store, then writes, then the reads that show the writes.
    const std::vector<Words> commands = {
        {},
        {"help"},
        {"--help"},
        {"frobnicate"},
        {"version"},
        {"completion", "bash"},
        {"__complete", "1", "quarryctl", ""},
        {"__complete", "2", "quarryctl", "monitor", ""},
        {"__complete", "2", "quarryctl", "grok", ""},
        {"__complete", "3", "quarryctl", "monitor", "run", ""},
        {"__manual"},
        {"backend", "hello", "--json"},
        {"backend"},
        {"detect", "--json"},
        {"doctor", "explain", "CLI_USAGE_ERROR", "--json"},
        {"doctor", "explain", "--json"},
        {"doctor", "harvest-stats", "--json"},
        {"doctor", "token-stats", "--json"},
        {"app", "status", "--json"},
        {"quickstart", "--json"},
        {"self", "--json"},
        {"context", "--json"},
        {"context", "--mode", "self", "--json"},
        {"context", "pack", "--json"},
        {"audit", "pipeline", "--json"},
        {"audit", "--mode", "pipeline", "--json"},
        {"audit", "--mode", "monitor", "--monitor-id", "m1", "--json"},
        {"help", "search", "monitor", "--json"},
        {"help", "get", "--topic", "agent-workflows", "--json"},
        {"help", "get", "--topic", "agent_workflows", "--json"},
        {"search", "--json"},
        {"monitor"},
        {"monitor", "frobnicate", "--json"},
        {"monitor", "templates", "--json"},
        {"monitor", "list", "--json"},
        {"monitor", "get", "m1", "--json"},
        {"monitor", "get", "missing", "--json"},
        {"monitor", "feed", "--json"},
        {"monitor", "feed", "--monitor-id", "m1", "--match", "all", "--json"},
        {"monitor", "unseen", "--json"},
        {"monitor", "run", "list", "--json"},
        {"monitor", "eval", "m1", "--json"},
        {"monitor", "schedule", "list", "--json"},
        {"monitor", "validate", monitorFile.string(), "--json"},
        {"monitor", "validate", "m1", "--json"},
        {"monitor", "validate", "--find", "need a logo", "--json"},
        {"monitor", "launchd", "print", "--json"},
        {"leads"},
        {"leads", "frobnicate"},
        {"leads", "inbox", "--json"},
        {"leads", "inbox", "--state", "all", "--sort", "oldest", "--json"},
        {"leads", "inbox", "--state", "all", "--sort", "oldest-post", "--limit", "1", "--json"},
        {"leads", "inbox", "--mode", "triage", "--json"},
        {"leads", "show", "1001", "--json"},
        {"leads", "export", "--json"},
        {"leads", "export"},
        {"leads", "account", "list", "--json"},
        {"leads", "pipeline", "audit", "--json"},
        {"reply"},
        {"identity"},
        {"voice"},
        {"voice", "get", "--json"},
        {"contact"},
        {"contact", "history", "alice", "--json"},
        {"run", "result", "search: logo", "--json"},
        {"run", "get", "no-such-job", "--json"},
        {"run", "schedule", "search: logo", "--list", "--json"},
        {"run"},
        {"grok", "sessions", "--json"},
        {"grok", "cost", "--json"},
        {"grok", "health", "--json"},
        {"grok", "economy", "status", "--json"},
        {"grok", "x-api-mode", "--json"},
        {"grok"},
        {"credentials", "x-api", "--json"},
        {"credentials", "llm", "--json"},
        {"judge", "backend", "--json"},
        {"judge", "stats", "--json"},
        {"email", "smtp", "--json"},
        {"email"},
        {"webhook", "--json"},
        {"mcp", "install", "--target", "codex"},
        {"mcp", "install"},
        {"dev"},
        {"dev", "frobnicate"},
        // Writes.
        {"monitor", "create", "--name", "Logos", "--find", "need a logo designer", "--json"},
        {"monitor", "create-many", monitorFile.string(), "--json"},
        {"monitor", "create-many", "--file", monitorFile.string(), "--dry-run", "--json"},
        {"monitor", "update", "m1", "--name", "Design work", "--json"},
        {"monitor", "seen", "1003", "--json"},
        {"monitor", "star", "1003", "--json"},
        {"monitor", "hide", "1003", "--json"},
        {"monitor", "delete", "m2", "--yes", "--json"},
        {"leads", "tag", "1001", "--set", "hot,design", "--json"},
        {"leads", "archive", "1002", "--note", "not now", "--json"},
        {"leads", "unarchive", "1002", "--json"},
        {"leads", "replied", "1001", "--note", "said hello", "--json"},
        {"leads", "account", "note", "alice", "--note", "met at a fair", "--json"},
        {"identity", "set", "quarryuser", "--json"},
        {"voice", "update", "--voice", "short and warm", "--offer", "logo design", "--json"},
        {"reply", "commit", "1002", "--text", "happy to help", "--no-open", "--json"},
        {"grok", "economy", "on", "--json"},
        {"grok", "x-api-mode", "fallback", "--json"},
        {"webhook", "set", "ftp://nowhere", "--json"},
        {"email", "smtp", "set", "--host", "mail.example.com", "--from", "a@example.com", "--json"},
        {"email", "smtp", "set", "--host", "mail.example.com", "--from", "a@example.com", "--to",
         "b@example.com", "--json"},
        // Reads that show the writes.
        {"monitor", "list", "--json"},
        {"leads", "inbox", "--state", "all", "--json"},
        {"leads", "show", "1001", "--json"},
        {"contact", "history", "bob", "--json"},
        {"voice", "get", "--json"},
        {"grok", "health", "--json"},
    };
    std::string transcript;
    // The commands share one store, so their order is part of the recording: inserting, removing
    // or moving one can change the answers and id numbers of those after it, and calls for a new
    // recording.
    for (const auto& words : commands) transcript += session.run(words);
    expectRecorded("cli-session.txt", transcript);
}

TEST(RecordedSession, TheMCPServerAnswersAsRecorded) {
    SessionHome session;
    FakeGrok fake(session.home.base() / "fake");
    // The fake is put into the home's own .local/bin, while its variables reach the program
    // through use. Both must happen before the server is started at the end of the test.
    FakeGrok::install(session.home.home() / ".local" / "bin");
    session.use(fake);
    const std::vector<std::string> calls = {
        R"({"name":"mcp_hello","arguments":{}})",
        R"({"name":"doctor","arguments":{"scope":"app"}})",
        R"({"name":"doctor","arguments":{"scope":"token_stats"}})",
        R"({"name":"context","arguments":{}})",
        R"({"name":"context","arguments":{"mode":"quickstart"}})",
        R"({"name":"error_explain","arguments":{"code":"GROK_AUTH_REQUIRED"}})",
        R"({"name":"error_explain","arguments":{}})",
        R"({"name":"help","arguments":{"query":"monitor"}})",
        R"({"name":"help","arguments":{"topic":"agent-workflows"}})",
        R"({"name":"help","arguments":{"topic":"agent_workflows"}})",
        R"({"name":"monitor_get","arguments":{}})",
        R"({"name":"monitor_get","arguments":{"monitorId":"m1"}})",
        R"({"name":"monitor_get","arguments":{"monitorId":"missing"}})",
        R"({"name":"audit","arguments":{"scope":"pipeline"}})",
        R"({"name":"audit","arguments":{"mode":"pipeline"}})",
        R"({"name":"audit","arguments":{"mode":"monitor","monitorId":"m1"}})",
        R"({"name":"monitor_feed","arguments":{}})",
        R"({"name":"monitor_feed","arguments":{"monitorId":"m1","match":"all","limit":2}})",
        R"({"name":"lead_inbox","arguments":{}})",
        R"({"name":"lead_inbox","arguments":{"state":"nonsense"}})",
        R"({"name":"lead_get","arguments":{"leadId":"1001"}})",
        R"({"name":"lead_get","arguments":{}})",
        R"({"name":"monitor_schedule","arguments":{"action":"list"}})",
        R"({"name":"x_search","arguments":{}})",
        R"({"name":"grok_ask","arguments":{}})",
        R"({"name":"monitor_draft","arguments":{}})",
        R"({"name":"monitor_run","arguments":{}})",
        R"({"name":"reply_draft","arguments":{}})",
        R"({"name":"voice_bootstrap","arguments":{}})",
        // Through the fake Grok CLI.
        R"({"name":"doctor","arguments":{"scope":"detect"}})",
        R"({"name":"grok_ask","arguments":{"prompt":"hi","preferWarm":false}})",
        R"({"name":"x_search","arguments":{"query":"logo designer","limit":2}})",
        R"({"name":"monitor_draft","arguments":{"intent":"people who need a logo"}})",
        R"({"name":"monitor_launchd","arguments":{}})",
        R"({"name":"no_such_tool","arguments":{}})",
        // Writes, then reads that show them.
        R"({"name":"monitor_create","arguments":{"name":"Logos","find":"need a logo designer"}})",
        R"({"name":"monitor_create","arguments":{"monitorId":"m1","name":"Design work"}})",
        R"({"name":"monitor_post","arguments":{"action":"seen","postId":"1003"}})",
        R"({"name":"monitor_post","arguments":{"action":"star","postId":"1003"}})",
        R"({"name":"monitor_delete","arguments":{"monitorId":"m2"}})",
        R"({"name":"lead_update","arguments":{"action":"tag","leadId":"1001","tags":["hot"]}})",
        R"({"name":"lead_update","arguments":{"action":"set_tags","leadId":"1001","tags":["hot"]}})",
        R"({"name":"lead_update","arguments":{"action":"archive","leadIds":["1002"]}})",
        R"({"name":"lead_account","arguments":{"action":"list"}})",
        R"({"name":"lead_account","arguments":{"action":"note","account":"alice","note":"met"}})",
        R"({"name":"lead_account","arguments":{"action":"set_note","id":"alice","note":"met"}})",
        R"({"name":"lead_account","arguments":{"id":"alice"}})",
        R"({"name":"voice","arguments":{"action":"get"}})",
        R"({"name":"voice","arguments":{"action":"update","voice":"short","offer":"logos"}})",
        R"({"name":"reply_commit","arguments":{"postId":"1001","text":"happy to help"}})",
        R"({"name":"monitor_get","arguments":{}})",
        R"({"name":"lead_inbox","arguments":{"state":"all"}})",
        R"({"name":"lead_get","arguments":{"leadId":"1001"}})",
    };
    // One JSON message to a line, as MCP over stdio requires, beginning with the handshake. The
    // initialized notification has no id because it expects no answer.
    std::string input =
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n"
        R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
        "\n";
    // Ids 0 to 2 are used above, so calls[0] gets id 3 and calls[i] gets i + 3. The requests
    // themselves are not in the transcript, so the id is what links an answer to its call; a call
    // inserted in the middle shifts the ids of those after it.
    for (std::size_t i = 0; i < calls.size(); ++i)
        input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i + 3) +
                 R"(,"method":"tools/call","params":)" + calls[i] + "}\n";
    // Unlike the command-line test, all messages go to a single process, handed over as one input,
    // so the recording also covers what the server keeps in memory between calls.
    expectRecorded("mcp-session.txt", session.run({"mcp"}, input));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
