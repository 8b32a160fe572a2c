/*
 * Drives the CLI detector against a fake grok executable installed in a temporary home, and checks
 * where it finds the tool, how it classifies a version check and a smoke run, and which words the
 * child receives. Tests build a fixture, write a bash profile or install the fake, then probe and
 * compare the returned record. The subprocesses and bash are real, so the profile, the scenario
 * and the installed file must be in place before the probe starts. The fake logs its launches, and
 * the tests read arguments, working folder and standard input back from that log.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryEngine/Grok/CLIDetector.h"
#include "QuarryEngine/Grok/SubprocessCommandRunner.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Members are initialised in this order, and the order matters: the fake lives below the temporary
// folder, the environment takes the fake's variables, and the runner takes the finished
// environment.
struct DetectorFixture {
    testing::TemporaryHome temp;
    testing::FakeGrok fake{temp.base() / "fake"};
    // What the detector's children are given: a program's environment in this home, pointing
    // the fake at its files.
    QuarryEnvironment environment = temp.programEnvironment(fake.variables());
    std::shared_ptr<CommandRunner> runner = std::make_shared<SubprocessCommandRunner>(environment);
    DriverManifest manifest = GrokDefaults::grokManifest();
    // A fixed time lets whole records be compared, since a probe stamps its record with the time
    // it was given.
    Timestamp now = Timestamp::fromSeconds(1700000000);

    // Opening the stream truncates the file, so a call replaces the earlier profile, and an empty
    // body undoes it.
    void profile(const std::string& body) { std::ofstream(temp.home() / ".bash_profile") << body; }
    // Builds a new detector on each call, so a profile or scenario changed between two probes
    // meets no state kept by an earlier detector object. The runner is shared, the options are
    // copied.
    CLIDetector detector(bool interactive = false, std::chrono::milliseconds smoke = 20s) {
        CLIDetector::Options o;
        o.commandRunner = runner;
        o.environment = environment;
        o.shellPath = "/bin/bash";
        o.home = temp.home().string();
        o.smokeTimeout = smoke;
        o.workingDirectory = temp.base().string();
        o.interactive = interactive;
        return CLIDetector(std::move(o));
    }
    ToolProbeRecord probe(bool smoke = false, const std::string& model = "grok-build") {
        return detector().probe(manifest, model, std::nullopt, now, smoke);
    }
};

TEST(CLIDetector, FindsTheCLIThroughTheLoginShellThenTheKnownFolders) {
    DetectorFixture f;
    // With no grok to be found, the record still names the tool and the time, but has neither an
    // invocation nor a version.
    EXPECT_EQ(f.probe(),
              (ToolProbeRecord{"grok", ModelSetupStatus::notInstalled(), {}, {}, f.now}));

    // Only the login shell's start-up file puts this folder on PATH; its greeting is noise.
    auto viaShell = testing::FakeGrok::install(f.temp.base() / "shell-only");
    // The greeting reaches the same standard output as the shell's answer, so the detector has to
    // pick the path out from between other lines.
    f.profile("echo welcome back\nexport PATH=\"" + viaShell.parent_path().string() + ":$PATH\"\n");
    auto found = f.probe();
    EXPECT_EQ(found.invocation, ToolInvocation::direct(viaShell.string()));
    EXPECT_EQ(found.status, ModelSetupStatus::installedNotProbed("grok 0.1.0-fake"));
    EXPECT_EQ(found.version, "grok 0.1.0-fake");
    // The last launch ran in the folder set as workingDirectory, not in the folder of the test
    // program.
    EXPECT_EQ(f.fake.entries().back().at("cwd").as_string(), f.temp.base().string());

    // Without the shell's answer: "~/.local/bin" is home + "/.local/bin"; a folder named like
    // the binary is no hit.
    f.profile("");
    // This folder has the right name in a place that is searched, so a check for mere existence
    // would stop here. The search has to go on to ~/.grok/bin.
    fs::create_directories(f.temp.home() / ".local" / "bin" / "grok");
    auto known = testing::FakeGrok::install(f.temp.home() / ".grok" / "bin");
    EXPECT_EQ(f.probe().invocation, ToolInvocation::direct(known.string()));
}

TEST(CLIDetector, AliasesGiveAShimOrNeedConfirmation) {
    DetectorFixture f;
    auto target = testing::FakeGrok::install(f.temp.base() / "aliased");
    // Three spellings of an alias are understood: the "is aliased to" sentence, the quoted
    // assignment and the unquoted one. The target must be a path alone, so " -v" after it gives
    // nothing, and it must exist.
    EXPECT_EQ(CLIDetector::barePathAliasTarget("grok is aliased to `" + target.string() + "'"),
              target.string());
    EXPECT_EQ(CLIDetector::barePathAliasTarget("alias grok='" + target.string() + "'"),
              target.string());
    EXPECT_EQ(CLIDetector::barePathAliasTarget("alias grok=" + target.string()), target.string());
    EXPECT_FALSE(CLIDetector::barePathAliasTarget("alias grok='" + target.string() + " -v'"));
    EXPECT_FALSE(CLIDetector::barePathAliasTarget("alias grok='/no/such/grok'"));

    f.profile("alias grok='" + target.string() + "'\n");
    // Bash expands aliases only in an interactive shell by default, hence detector(true). The
    // alias target becomes a shim invocation holding the real path, and the version is read as for
    // a direct hit.
    auto shim = f.detector(true).probe(f.manifest, "m", std::nullopt, f.now, false);
    EXPECT_EQ(shim.invocation, ToolInvocation::shim(target.string()));
    EXPECT_EQ(shim.status, ModelSetupStatus::installedNotProbed("grok 0.1.0-fake"));

    // A shell function has no file behind it that could be started directly. The result is
    // therefore an invocation through the login shell that waits for confirmation, and no version
    // is recorded.
    f.profile("grok() { echo function; }\n");
    auto ambiguous = f.detector(true).probe(f.manifest, "m", std::nullopt, f.now, false);
    EXPECT_EQ(ambiguous.status, ModelSetupStatus::shimmedNeedsConfirm(ToolResolution{
                                    ToolInvocation::loginShell("grok"), "grok", true}));
    EXPECT_EQ(ambiguous.invocation, ToolInvocation::loginShell("grok"));
    EXPECT_FALSE(ambiguous.version);
}

TEST(CLIDetector, VersionAndSmokeOutcomes) {
    struct Case {
        std::string scenario;
        ModelSetupStatus expected;
    };
    const auto loginFlow = *GrokDefaults::grokManifest().setup->loginFlow;
    // Blank version output fails just like a non-zero exit. In the smoke run a usage limit on
    // standard error outweighs a correct token, and the token is case-sensitive. A failing run
    // reports its trimmed standard error, or the exit code if there is none. "4010" contains 401,
    // yet stays a plain exit failure and does not read as being signed out.
    const std::vector<Case> cases{
        {R"({})", ModelSetupStatus::ready("grok 0.1.0-fake")},
        {R"({"signedIn": false})", ModelSetupStatus::installedNotSignedIn(loginFlow)},
        {R"({"version": {"exitCode": 1}})",
         ModelSetupStatus::probeFailed("could not run grok --version")},
        {R"({"version": {"stdout": "\n\n"}})",
         ModelSetupStatus::probeFailed("could not run grok --version")},
        {R"({"smoke": {"stdout": "QUARRY_READY\n", "stderr": "Usage limit reached for your plan\n"}})",
         ModelSetupStatus::probeFailed("Usage limit reached for your plan")},
        {R"({"smoke": {"stdout": "QUARRY_READY but out of credits\n"}})",
         ModelSetupStatus::probeFailed("Grok credits or usage limit reached.")},
        {R"({"smoke": {"stdout": "quarry_ready\n"}})",
         ModelSetupStatus::probeFailed("smoke did not return QUARRY_READY")},
        {R"({"smoke": {"exitCode": 2}})", ModelSetupStatus::probeFailed("smoke exited 2")},
        {R"({"smoke": {"exitCode": 4, "stderr": "  boom  \n"}})",
         ModelSetupStatus::probeFailed("boom")},
        {R"({"smoke": {"stdout": "error 4010\n", "exitCode": 1}})",
         ModelSetupStatus::probeFailed("smoke exited 1")},
        {R"({"smoke": {"sleepMs": 10000, "ignoreTerm": true}})",
         ModelSetupStatus::probeFailed("smoke test timed out")},
    };
    for (const auto& c : cases) {
        DetectorFixture f;
        auto grok = testing::FakeGrok::install(f.temp.home() / ".local" / "bin");
        // The scenario has to be written before the probe, because the version check and the smoke
        // run both follow it.
        f.fake.scenario(c.scenario);
        // The limit of 1500 ms is far below the 10000 ms sleep of the last case, whose child also
        // ignores a polite request to end. The probe must still come back with the timeout result.
        auto record =
            f.detector(false, 1500ms).probe(f.manifest, "grok-build", std::nullopt, f.now, true);
        EXPECT_EQ(record.status, c.expected) << c.scenario;
        // A failed probe keeps the path it found, so the record still says which file was tried.
        EXPECT_EQ(record.invocation, ToolInvocation::direct(grok.string()));
    }
}

TEST(CLIDetector, TheModelIsFilledIntoOneWordAndTheChildReadsNoInput) {
    DetectorFixture f;
    testing::FakeGrok::install(f.temp.home() / ".local" / "bin");
    // The space, both kinds of quote and the "--evil" would split into further arguments if the
    // command were ever joined and parsed again.
    f.probe(true, "odd model\" --evil 'x");
    // Launch 0 is the version check and launch 1 the smoke run, so index 1 holds the prompt and
    // the model.
    auto argv = f.fake.argv(1);
    EXPECT_EQ(argv,
              (std::vector<std::string>{"-p", "Reply with the single token QUARRY_READY", "-m",
                                        "odd model\" --evil 'x", "--output-format", "plain"}));
    auto smoke = f.fake.entries().at(1);
    EXPECT_EQ(smoke.at("stdin").as_string(), "");
    EXPECT_FALSE(smoke.at("stdinLeftOpen").as_bool());
}

TEST(CLIDetector, LoginShellInvocationsQuoteEveryWord) {
    DetectorFixture f;
    auto folder = testing::FakeGrok::install(f.temp.base() / "bin").parent_path();
    f.profile("export PATH=\"" + folder.string() + ":$PATH\"\n");
    // Here the words do pass through a shell. Unquoted, "$(echo no)" would arrive as "no", and the
    // apostrophe would end a naive single-quoted word.
    auto ran = f.detector().runResolved(
        {"grok", "-p", "it's $(echo no)", "-m", "m", "--output-format", "plain"},
        ToolInvocation::loginShell("grok"), 20s);
    EXPECT_EQ(ran.exitCode, 0);
    EXPECT_EQ(f.fake.argv(0).at(1), "it's $(echo no)");
    // An empty word list is refused before anything is launched, even though the invocation names
    // a program that exists.
    EXPECT_EQ(f.detector().runResolved({}, ToolInvocation::direct("/bin/true"), 1s),
              CommandResult::notLaunched("empty command"));
}

TEST(CLIDetector, CensusPathsAreRunOnlyWhenTrusted) {
    DetectorFixture f;
    auto good = testing::FakeGrok::install(f.temp.base() / "census");
    auto writable = testing::FakeGrok::install(f.temp.base() / "loose");
    // Mode 0777 lets every user rewrite the file, which is enough to have the census path turned
    // down although the file itself runs.
    fs::permissions(writable, fs::perms(0777));
    struct Case {
        std::string path;
        ModelSetupStatus::Kind kind;
    };
    // Only the absolute path of a regular file with ordinary permissions is accepted. The
    // world-writable file, the relative path and the folder all end as notInstalled, not as an
    // error.
    for (const auto& c :
         {Case{good.string(), ModelSetupStatus::Kind::installedNotProbed},
          Case{writable.string(), ModelSetupStatus::Kind::notInstalled},
          Case{"census/grok", ModelSetupStatus::Kind::notInstalled},
          Case{(f.temp.base() / "census").string(), ModelSetupStatus::Kind::notInstalled}}) {
        ToolCensus census{{{"grok", {c.path, "9.9"}}}};
        auto records = f.detector().ingestCensus(census, {f.manifest}, {}, f.now, false);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].status.kind(), c.kind) << c.path;
    }
    // A census that names no tool of the given manifests yields no record at all, as opposed to a
    // record saying notInstalled.
    ToolCensus other{{{"claude", {good.string(), std::nullopt}}}};
    EXPECT_TRUE(f.detector().ingestCensus(other, {f.manifest}, {}, f.now, false).empty());
}

TEST(CLIDetector, ResolverReadsMarkersAndIgnoresNoise) {
    // The later marker for grok wins over the earlier one, a marker broken by a newline is
    // dropped, and an empty value is kept, because it means the shell looked and found nothing.
    auto markers = ShellResolver::parseMarkers(
        "hello\n<<<QYR:grok|/a/grok "
        ">>>\n<<<QYR:x|broken\n>>>\n<<<QYR:grok|/b/grok>>>\n<<<QYR:none|>>>");
    EXPECT_EQ(markers, (std::map<std::string, std::string>{{"grok", "/b/grok"}, {"none", ""}}));
    EXPECT_EQ(ShellResolver::script({"grok"}), "for b in grok; do printf '<<<QYR:%s|%s>>>\\n' "
                                               "\"$b\" \"$(command -v \"$b\" 2>/dev/null)\"; done");

    DetectorFixture f;
    ShellResolver resolver(f.runner, "/bin/bash", 5s, std::nullopt, false);
    // The repeated name collapses into one entry, and the unknown tool still gets its own, so
    // callers can look up each name they asked for.
    auto resolved = resolver.resolve({"sh", "sh", "quarry-unknown-tool"});
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_TRUE(resolved.at("sh").isPath());
    EXPECT_FALSE(resolved.at("quarry-unknown-tool").found());
    EXPECT_TRUE(resolver.resolve({}).empty());
    // A shell that cannot be started gives the same shape of answer: the name is present and not
    // found.
    ShellResolver broken(f.runner, "/no/such/shell", 5s, std::nullopt, false);
    EXPECT_FALSE(broken.resolve({"sh"}).at("sh").found());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
