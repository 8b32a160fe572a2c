/*
 * Follows a driver manifest from JSON text to the arguments a process would receive. Manifests are
 * decoded from a minimal text plus a fragment, encoded again and compared, and their templates are
 * resolved against a context that holds the prompt, model, folders and session id. The built-in
 * Grok manifest is compared with a complete literal and then sent through the same resolvers. The
 * registry tests cover replacement by id and loading a folder of JSON files from a temporary home.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "QuarryCore/Driver/DriverRegistry.h"
#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "tests/support/RoundTrip.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Strings = std::vector<std::string>;
using Context = DriverManifest::ResolveContext;

// The closing brace is left off so that a test can append more keys. A finished text is this
// prefix, a body that starts with a comma, and a final "}".
const std::string kMinimal =
    R"({"id":"t","manifestVersion":2,"displayName":"Tool","kind":"headless_cli")";

DriverManifest decode(const std::string& text) {
    return CoreJSON::decode<DriverManifest>(text);
}

TEST(DriverManifest, MinimalManifestWritesItsFourKeys) {
    auto m = decode(kMinimal + "}");
    EXPECT_EQ(m, (DriverManifest{"t", 2, "Tool", DriverKind::headlessCLI}));
    EXPECT_EQ(quarry::testing::topLevelKeys(m),
              (Strings{"displayName", "id", "kind", "manifestVersion"}));
}

TEST(DriverManifest, DecodeTable) {
    // The invoke object is left open here, so a case can add members such as workingDir before
    // closing it with its own brace. The streaming object below is already closed.
    const std::string invoke =
        R"("invoke":{"command":"c","args":[],"promptVia":"arg","env":{},"timeoutSeconds":5)";
    const std::string streaming =
        R"({"supported":true,"mode":"none","args":[],"partialOutput":false,"answerDeltaPaths":[],)"
        R"("finalAnswerSource":"event","stripAnsi":false,"visibleReasoning":false})";
    struct Case {
        std::string label;
        std::string body; // appended to the minimal manifest
        bool decodes;
    };
    std::vector<Case> cases = {
        {"null optionals read as absent",
         "," + invoke +
             R"(,"workingDir":null},"output":{"capture":"file","stripAnsi":false,)"
             R"("doneSignal":"sentinel","sentinel":null})",
         true},
        {"unknown keys are ignored", "," + invoke + R"(,"shell":"zsh"},"future":[1,2])", true},
        {"invoke without env",
         R"(,"invoke":{"command":"c","args":[],"promptVia":"arg",)"
         R"("timeoutSeconds":5})",
         false},
        {"invoke without timeoutSeconds",
         R"(,"invoke":{"command":"c","args":[],"promptVia":"arg","env":{}})", false},
        {"invoke with a null required value",
         R"(,"invoke":{"command":null,"args":[],"promptVia":"arg","env":{},"timeoutSeconds":5})",
         false},
        {"streaming with all eight keys", R"(,"streaming":)" + streaming, true},
        {"a session of only continuity", R"(,"session":{"continuity":"unsupported"})", true},
        {"a capture without field",
         R"(,"session":{"continuity":"vendor_session","capture":{"from":"session_dir"}})", true},
        {"mismatched combinations decode",
         R"(,"session":{"continuity":"unsupported","acquire":"set","resumeArgs":["x"]})", true},
        {"enumeration in another letter case", R"(,"session":{"continuity":"Vendor_session"})",
         false},
        {"unknown promptVia",
         "," + invoke.substr(0, invoke.find("arg")) +
             R"(pipe","env":{},)"
             R"("timeoutSeconds":5})",
         false},
        {"setup without knownPaths", R"(,"setup":{"bins":[]})", false},
        {"loginFlow without authErrorPatterns",
         R"(,"setup":{"bins":[],"knownPaths":[],"loginFlow":{"interactiveCommand":"l",)"
         R"("instructions":"i"}})",
         false},
        {"a number where a string list is expected", R"(,"setup":{"bins":[1],"knownPaths":[]})",
         false},
        {"fractional timeout", "," + invoke.substr(0, invoke.size() - 1) + "5.5}", false},
    };
    for (std::string_view word : {"streaming", "mode", "args", "partialOutput", "answerDeltaPaths",
                                  "finalAnswerSource", "stripAnsi", "visibleReasoning"}) {
        // Each of streaming's keys is required.
        if (word == "streaming") continue;
        // Erasing one key from a complete, parsed object leaves the other seven valid, so the
        // missing key is the reason the row must be rejected.
        auto value = boost::json::parse(streaming).as_object();
        value.erase(word);
        cases.push_back({"streaming without " + std::string(word),
                         R"(,"streaming":)" + boost::json::serialize(value), false});
    }
    // The loop's list does not contain "supported", so the eighth key gets its row here.
    auto withoutSupported = boost::json::parse(streaming).as_object();
    withoutSupported.erase("supported");
    cases.push_back({"streaming without supported",
                     R"(,"streaming":)" + boost::json::serialize(withoutSupported), false});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string text = kMinimal + c.body + "}";
        if (c.decodes) {
            DriverManifest m;
            // ASSERT leaves the test at the first row that fails to decode, because the
            // comparisons after it would otherwise run on a default manifest.
            ASSERT_NO_THROW(m = decode(text)) << text;
            EXPECT_EQ(decode(CoreJSON::encode(m)), m);
            // Absent optionals are dropped when encoding, even if the input spelled them as null,
            // as the first row does for workingDir and sentinel. The search covers the whole text,
            // so the strings of a decoding row must not contain the word null.
            EXPECT_EQ(CoreJSON::encode(m).find("null"), std::string::npos);
        } else {
            EXPECT_THROW(decode(text), json::DecodeError) << text;
        }
    }
    // The kind is matched by its exact underscore spelling: manual_paste decodes here, and
    // manual-paste is rejected just below.
    for (const char* kind : {"manual_paste", "headless_cli"})
        EXPECT_NO_THROW(decode(R"({"id":"t","manifestVersion":1,"displayName":"T","kind":")" +
                               std::string(kind) + "\"}"));
    EXPECT_THROW(
        decode(R"({"id":"t","manifestVersion":1,"displayName":"T","kind":"manual-paste"})"),
        json::DecodeError);
    // manifestVersion has no default. Leaving it out is an error even when the other three keys
    // are present.
    EXPECT_THROW(decode(R"({"id":"t","displayName":"T","kind":"manual_paste"})"),
                 json::DecodeError);
}

TEST(DriverManifest, EqualityOfEnvAndArgs) {
    auto a = decode(kMinimal + R"(,"invoke":{"command":"c","args":["1","2"],"promptVia":"arg",)"
                               R"("env":{"A":"1","B":"2"},"timeoutSeconds":5}})");
    auto b = decode(kMinimal + R"(,"invoke":{"command":"c","args":["1","2"],"promptVia":"arg",)"
                               R"("env":{"B":"2","A":"1"},"timeoutSeconds":5}})");
    // The env entries are compared by content, so A before B equals B before A. The args are a
    // sequence, and swapping "1" and "2" makes the manifests differ.
    EXPECT_EQ(a, b);
    std::swap(b.invoke->args[0], b.invoke->args[1]);
    EXPECT_NE(a, b);
}

TEST(DriverManifest, ResolveFillsEachTokenIntoItsOwnArgument) {
    const Strings tmpl = {"-p", "{{prompt}}", "{{effortArgs}}", "-m", "{{model}}"};
    const std::string hostile = "say \"hi\" --tools all; rm -rf ~ $(id) {{model}} 'x'";
    // The lone {{effortArgs}} entry vanishes, so five template entries give four arguments. The
    // prompt remains one argument: it is not split at spaces or quotes, and the {{model}} inside
    // it is left as typed.
    EXPECT_EQ(DriverManifest::resolve(tmpl, Context{hostile, "grok-build"}),
              (Strings{"-p", hostile, "-m", "grok-build"}));

    // The values are, in order, prompt, model, workingDir, outputFile and sessionId. Each contains
    // a space, so splitting a value into several arguments would show up in the results.
    Context full{"p q", "m 1", "/w d", "/o f", "s \"1\""};
    struct Case {
        Strings tmpl;
        Context context;
        Strings expected;
    };
    // A workingDir, outputFile or sessionId missing from the context becomes an empty string and
    // keeps its place in the list. Token names match exactly, without inner spaces. {{prompt}} and
    // {{workingDir}} are filled only as a whole argument, so --cwd={{workingDir}} passes
    // unchanged, while {{model}} is also filled inside one: --model={{model}}:{{model}} becomes
    // --model=m 1:m 1.
    const Case cases[] = {
        {{"{{workingDir}}", "{{outputFile}}", "{{sessionId}}"}, full, {"/w d", "/o f", "s \"1\""}},
        {{"{{workingDir}}", "{{outputFile}}", "{{sessionId}}"}, Context{"p", "m"}, {"", "", ""}},
        {{"{{model}}"}, Context{"p", ""}, {""}},
        {{"{{Prompt}}", "{{ prompt }}", "--cwd={{workingDir}}", "x{{prompt}}"},
         full,
         {"{{Prompt}}", "{{ prompt }}", "--cwd={{workingDir}}", "x{{prompt}}"}},
        {{"--model={{model}}:{{model}}", "{{model}}{{"}, full, {"--model=m 1:m 1", "m 1{{"}},
        // A value is inserted verbatim: a model that looks like a token is not filled again.
        {{"{{model}}", "{{prompt}}"},
         Context{"{{model}}", "{{prompt}}"},
         {"{{prompt}}", "{{model}}"}},
        {{"{{effortArgs}}", "{{effortArgs}}"}, full, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(DriverManifest::resolve(c.tmpl, c.context), c.expected);
}

TEST(DriverManifest, ChoosingTemplates) {
    // With no invoke, streaming or session part the resolvers still answer: the two argument lists
    // are empty and the two optional results are absent.
    DriverManifest bare{"t", 1, "T", DriverKind::headlessCLI};
    const Context ctx{"hello", "m", "/w", std::nullopt, "vs-9"};
    EXPECT_EQ(bare.resolvedStreamingArgs(ctx), Strings{});
    EXPECT_EQ(bare.resolvedArgs(ctx), Strings{});
    EXPECT_FALSE(bare.resolvedSessionArgs(ctx, true));
    EXPECT_FALSE(bare.stdinPrompt(ctx));

    auto m = bare;
    m.invoke = DriverManifest::Invoke{"c", {"{{prompt}}"}, DriverPromptVia::stdin, {}, {}, 5};
    // Without a streaming part the arguments come from invoke, whose {{prompt}} becomes "hello".
    EXPECT_EQ(m.resolvedStreamingArgs(ctx), Strings{"hello"});
    // An empty prompt is still a prompt for stdin. The result holds an empty string, which is
    // different from the absent result of the bare manifest above.
    EXPECT_EQ(m.stdinPrompt(Context{"", "m"}), std::optional<std::string>(""));
    // Arguments in the streaming part replace those of invoke instead of extending them, so the
    // result is --stream without "hello".
    m.streaming = DriverManifest::Streaming{true, DriverStreamingMode::plainStdout, {"--stream"}};
    EXPECT_EQ(m.resolvedStreamingArgs(ctx), Strings{"--stream"});

    using Session = DriverManifest::Session;
    // The resume template alone is not enough. Under promptContextOnly it is ignored, and the same
    // template resolves once the continuity is vendorSession.
    m.session = Session{DriverSessionContinuity::promptContextOnly, std::nullopt, std::nullopt,
                        Strings{"--resume", "{{sessionId}}"}};
    EXPECT_FALSE(m.resolvedSessionArgs(ctx, true));
    m.session->continuity = DriverSessionContinuity::vendorSession;
    EXPECT_EQ(m.resolvedSessionArgs(ctx, true), (Strings{"--resume", "vs-9"}));
    EXPECT_FALSE(m.resolvedSessionArgs(ctx, false));
    // Passing false asks for firstTurnArgs instead of the resume template. That needs both acquire
    // == set and a template: set alone gives nothing, adding the template gives --session vs-9,
    // and changing acquire to create gives nothing again although the template is still there.
    m.session->acquire = DriverSessionAcquire::set;
    EXPECT_FALSE(m.resolvedSessionArgs(ctx, false));
    m.session->firstTurnArgs = Strings{"--session", "{{sessionId}}"};
    EXPECT_EQ(m.resolvedSessionArgs(ctx, false), (Strings{"--session", "vs-9"}));
    m.session->acquire = DriverSessionAcquire::create;
    EXPECT_FALSE(m.resolvedSessionArgs(ctx, false));
}

TEST(DriverManifest, CommandStringFillsTheModelAsOneShellWord) {
    // An absent command stays absent; it does not turn into an empty string.
    EXPECT_FALSE(DriverManifest::resolvedCommandString(std::nullopt, "m"));
    EXPECT_EQ(DriverManifest::resolvedCommandString("grok --version", "m"), "grok --version");
    // A command is one string for a shell, not a list of arguments, so {{model}} is replaced
    // wherever it occurs in the text. A plain name such as grok-build goes in without quotes.
    EXPECT_EQ(DriverManifest::resolvedCommandString("a -m {{model}} {{model}}", "grok-build"),
              "a -m grok-build grok-build");
    // A name with shell syntax is quoted, so it stays one word and runs nothing.
    EXPECT_EQ(DriverManifest::resolvedCommandString("a -m {{model}}", "x; rm -rf ~"),
              "a -m 'x; rm -rf ~'");
    // A single quote cannot stand inside single quotes. The quoted part is closed, an escaped
    // quote is added and a new part is opened, so it's becomes 'it'\''s, and $(id) stays plain
    // text.
    EXPECT_EQ(DriverManifest::resolvedCommandString("a -m {{model}}", "it's $(id)"),
              "a -m 'it'\\''s $(id)'");
    // An empty model is written as '' so that -m still receives an argument. Inserting nothing
    // would leave the option without its value.
    EXPECT_EQ(DriverManifest::resolvedCommandString("a -m {{model}}", ""), "a -m ''");
}

TEST(GrokManifest, HoldsTheBuiltInValues) {
    const auto m = GrokDefaults::grokManifest();
    const Strings invokeArgs = {"-p",
                                "{{prompt}}",
                                "-m",
                                "{{model}}",
                                "--output-format",
                                "streaming-json",
                                "--always-approve",
                                "--no-wait-for-background",
                                "--no-subagents",
                                "--disable-web-search",
                                "--cwd",
                                "{{workingDir}}"};
    // The resume template is a complete argument list and not an addition to invoke's, so it
    // repeats the twelve entries before adding its own two.
    Strings resumeArgs = invokeArgs;
    resumeArgs.insert(resumeArgs.end(), {"--resume", "{{sessionId}}"});
    const std::string command = "curl -fsSL https://x.ai/cli/install.sh | bash";
    const std::string docs(GrokDefaults::docsURL);

    // The values are given by position, so this literal depends on the member order of
    // DriverManifest and its nested types. A member added or moved there has to be matched here.
    DriverManifest expected{
        "grok",
        1,
        "Grok Build CLI",
        DriverKind::headlessCLI,
        "grok --version",
        "grok -p \"Reply with the single token QUARRY_READY\" -m {{model}} --output-format plain",
        "QUARRY_READY",
        DriverManifest::Invoke{"grok", invokeArgs, DriverPromptVia::arg, {}, std::nullopt, 300},
        DriverManifest::OutputSpec{DriverOutputCapture::stdout, true, DriverDoneSignal::exitCode,
                                   std::nullopt},
        SetupBlock{{"grok"},
                   {"~/.local/bin", "~/.grok/bin", "/opt/homebrew/bin", "/usr/local/bin"},
                   "Install the Grok CLI with `" + command + "`.",
                   command,
                   docs,
                   LoginFlow{"grok login",
                             "Run `grok login` or `grok` once to sign in through the browser with "
                             "your SuperGrok or X Premium+ account. The CLI caches its own token "
                             "under ~/.grok/; Quarry does not store API keys.",
                             {"not authenticated", "authentication required", "unauthorized",
                              "sign in", "log in", "login required", "401"},
                             docs}},
        DriverManifest::Streaming{true,
                                  DriverStreamingMode::jsonlStdout,
                                  {},
                                  true,
                                  {"$.data"},
                                  DriverFinalAnswerSource::parserAccumulator,
                                  true,
                                  false},
        DriverManifest::Session{
            DriverSessionContinuity::vendorSession, DriverSessionAcquire::capture, std::nullopt,
            resumeArgs, std::nullopt,
            DriverManifest::Session::Capture{DriverSessionCaptureFrom::streamJson, "sessionId",
                                             std::nullopt}}};
    EXPECT_EQ(m, expected);
    EXPECT_EQ(GrokDefaults::installCommand(), command);
    // Every optional part of the built-in manifest that is set must survive encoding and decoding,
    // which the small manifests of the decode table cover only piece by piece.
    EXPECT_EQ(decode(CoreJSON::encode(m)), m);
    EXPECT_EQ(m.id, GrokDefaults::grokDriverId);
    EXPECT_EQ(GrokDefaults::defaultGrokModel, "grok-build");

    const auto registry = GrokDefaults::registry();
    EXPECT_EQ(registry.all().size(), 1u);
    EXPECT_EQ(registry.manifest("grok"), m);
}

TEST(GrokManifest, AddressesAreSettings) {
    // The first address has to reach both the install command and the hint that quotes it, the
    // second both docsURL values. A place that kept the built-in address would fail one of the
    // checks below.
    GrokDefaults::Addresses addresses{"https://mirror.example/install.sh",
                                      "https://mirror.example/docs"};
    const auto m = GrokDefaults::grokManifest(addresses);
    EXPECT_EQ(m.setup->installCommand, "curl -fsSL https://mirror.example/install.sh | bash");
    EXPECT_EQ(m.setup->installHint,
              "Install the Grok CLI with `curl -fsSL https://mirror.example/install.sh | bash`.");
    EXPECT_EQ(m.setup->docsURL, "https://mirror.example/docs");
    EXPECT_EQ(m.setup->loginFlow->docsURL, "https://mirror.example/docs");
    // An address with quotes or shell syntax stays one word of the command and valid JSON.
    GrokDefaults::Addresses odd{"https://x.example/i.sh?a=\"1\"&b=$(id)", "d"};
    // Inside single quotes the shell takes &, $( ) and double quotes as plain characters.
    // Unquoted, the & would end the curl command in the middle of the address.
    EXPECT_EQ(GrokDefaults::installCommand(odd),
              "curl -fsSL 'https://x.example/i.sh?a=\"1\"&b=$(id)' | bash");
    EXPECT_EQ(GrokDefaults::grokManifest(odd).setup->installCommand,
              GrokDefaults::installCommand(odd));
}

TEST(GrokManifest, WhatTheRuntimeGets) {
    const auto m = GrokDefaults::grokManifest();
    const Context ctx{"two words \"q\"", "grok-build", "/work dir", std::nullopt, "vs-1"};
    // The Grok streaming part is supported but has an empty argument list, so the arguments of
    // invoke are used. The prompt and the folder keep their spaces because each fills a single
    // argument.
    const Strings streaming = m.resolvedStreamingArgs(ctx);
    EXPECT_EQ(streaming, (Strings{"-p", "two words \"q\"", "-m", "grok-build", "--output-format",
                                  "streaming-json", "--always-approve", "--no-wait-for-background",
                                  "--no-subagents", "--disable-web-search", "--cwd", "/work dir"}));
    // The built-in session obtains its id by capture and has no first-turn template, so a first
    // turn gets no session arguments.
    EXPECT_FALSE(m.resolvedSessionArgs(ctx, false));
    auto resumed = m.resolvedSessionArgs(ctx, true);
    ASSERT_TRUE(resumed);
    // Twelve invoke arguments plus --resume and the session id make 14, which puts the pair at
    // indexes 12 and 13. The size is asserted first so that both indexes are in range.
    ASSERT_EQ(resumed->size(), 14u);
    EXPECT_EQ((*resumed)[12], "--resume");
    EXPECT_EQ((*resumed)[13], "vs-1");
    // A context without a session id still yields the list, with an empty string in the last
    // place.
    EXPECT_EQ(m.resolvedSessionArgs(Context{"p", "m"}, true)->back(), "");
    // promptVia is arg, so the prompt is already among the arguments and there is none for stdin.
    EXPECT_FALSE(m.stdinPrompt(ctx));
    EXPECT_EQ(DriverManifest::resolvedCommandString(m.smokeTestCommand, "grok-build"),
              "grok -p \"Reply with the single token QUARRY_READY\" -m grok-build "
              "--output-format plain");
}

TEST(DriverRegistry, KeepsOneManifestPerId) {
    DriverManifest first{"grok", 1, "First", DriverKind::headlessCLI};
    DriverManifest second{"grok", 2, "Second", DriverKind::manualPaste};
    // Both manifests have the id grok, and the later one replaces the earlier, so the lookup gives
    // Second. Ids are compared with their letter case.
    auto registry = DriverRegistry::make({first, second});
    EXPECT_EQ(registry.manifest("grok"), second);
    EXPECT_FALSE(registry.manifest("Grok"));
    // A copy must hold its own entries. Registering first again and adding "other" gives the copy
    // two manifests, since grok is replaced and not added, while the original still answers with
    // second.
    auto copy = registry;
    copy.registerManifest(first);
    copy.registerManifest(DriverManifest{"other", 1, "O", DriverKind::headlessCLI});
    EXPECT_EQ(copy.manifest("grok"), first);
    EXPECT_EQ(copy.all().size(), 2u);
    EXPECT_EQ(registry.manifest("grok"), second);
}

// Gives each test an empty manifests folder in a temporary home. SetUp has to create the folder
// before the test body runs, because opening a file for writing does not create missing folders.
class DriverRegistryLoad : public ::testing::Test {
protected:
    void write(const std::string& name, const std::string& text) {
        // The stream is a temporary that is closed at the end of the statement, so the text is on
        // file before the loader reads it.
        std::ofstream(home.base() / "manifests" / name) << text;
    }
    // Both values are pasted into the JSON without escaping, so they must not contain quotes or
    // backslashes.
    std::string manifest(const std::string& id, const std::string& name) {
        return R"({"id":")" + id + R"(","manifestVersion":1,"displayName":")" + name +
               R"(","kind":"headless_cli"})";
    }
    void SetUp() override { std::filesystem::create_directories(home.base() / "manifests"); }
    quarry::testing::TemporaryHome home;
};

TEST_F(DriverRegistryLoad, ReadsJSONFilesInNameOrder) {
    // The files are written in the reverse of their name order. A.json is read before b.json and
    // the later manifest replaces the earlier, so grok ends up as "from b"; reading in the order
    // of writing would give "from A".
    write("b.json", manifest("grok", "from b"));
    write("A.json", manifest("grok", "from A"));
    // A leading dot does not hide a file, and the extension may be in upper case, so this one is
    // loaded. The next two names do not end in .json; their text is not JSON, so reading either
    // would make the load fail.
    write(".hidden.JSON", manifest("hidden", "hidden"));
    write("other.json.txt", "not a manifest");
    write("notes.md", "not a manifest");
    auto result = DriverRegistry::loadDirectory(home.base() / "manifests");
    ASSERT_TRUE(result.registry) << result.error;
    EXPECT_EQ(result.registry->manifest("grok")->displayName, "from b");
    EXPECT_TRUE(result.registry->manifest("hidden"));
    EXPECT_EQ(result.registry->all().size(), 2u);
}

TEST_F(DriverRegistryLoad, OneBadFileFailsTheLoad) {
    write("a.json", manifest("a", "a"));
    // The capital H makes the kind unknown. That one file costs the whole registry, including the
    // valid a.json and c.json, and the error must name both the file and the key.
    write("b.json", R"({"id":"b","manifestVersion":1,"displayName":"b","kind":"Headless_cli"})");
    write("c.json", manifest("c", "c"));
    auto result = DriverRegistry::loadDirectory(home.base() / "manifests");
    EXPECT_FALSE(result.registry);
    EXPECT_NE(result.error.find("b.json"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("kind"), std::string::npos) << result.error;
}

TEST_F(DriverRegistryLoad, AFolderNamedLikeAManifestFails) {
    write("a.json", manifest("a", "a"));
    // A folder whose name ends in .json is not skipped but read like a manifest. Reading fails,
    // and the system's message for that has to appear in the error.
    std::filesystem::create_directories(home.base() / "manifests" / "z.json");
    auto result = DriverRegistry::loadDirectory(home.base() / "manifests");
    EXPECT_FALSE(result.registry);
    EXPECT_NE(result.error.find("Is a directory"), std::string::npos) << result.error;
}

TEST_F(DriverRegistryLoad, AnUnlistableFolderIsEmpty) {
    write("plain.json", manifest("a", "a"));
    // Neither a missing path nor a plain file can be listed as a folder. Both count as having no
    // manifests: the registry exists, is empty and comes without an error, unlike a folder that
    // holds a bad manifest.
    for (const auto& where : {home.base() / "missing", home.base() / "manifests" / "plain.json"}) {
        auto result = DriverRegistry::loadDirectory(where);
        ASSERT_TRUE(result.registry) << where;
        EXPECT_TRUE(result.registry->all().empty());
        EXPECT_TRUE(result.error.empty());
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
