/*
 * Exercises the rules that lead from shell text and tool output to a verdict on whether a tool is
 * set up. Command lines are split into words before the model name is filled in; streamed output
 * is reduced to its visible text; a free-form reply is searched for tool paths, which are judged
 * for stability; and probes, tokens and error codes are mapped to a readiness. The helpers take
 * their input as arguments, so each table row stands alone.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Driver/DriverManifest.h"
#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Driver/ShellWords.h"
#include "QuarryCore/Setup/CensusPath.h"
#include "QuarryCore/Setup/SetupReadiness.h"
#include "QuarryCore/Setup/ToolCensus.h"
#include "QuarryCore/Text/TextUtil.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Words = std::vector<std::string>;

// Quotes group text and adjacent pieces join, so pre'fix'"ed" is one word and '' is an empty one.
// Unlike in a real shell, a backslash is an ordinary character, an unclosed quote runs to the end
// of the line, and a carriage return does not separate words.
TEST(ShellWords, SplitsLikeASimpleShell) {
    struct Case {
        std::string line;
        Words words;
    };
    for (const auto& c : std::vector<Case>{
             {"", {}},
             {" \t\n ", {}},
             {"a  b", {"a", "b"}},
             {"''", {""}},
             {"a '' b", {"a", "", "b"}},
             {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
             {"a\\ b", {"a\\", "b"}},
             {"x 'open rest", {"x", "open rest"}},
             {"a\r\nb", {"a\r", "b"}},
             {"pre'fix'\"ed\"", {"prefixed"}},
         })
        EXPECT_EQ(ShellWords::split(c.line), c.words) << c.line;
    // Inside single quotes a shell expands nothing, so $(x) stays literal. An apostrophe closes
    // the quotes, is escaped, and reopens them.
    EXPECT_EQ(ShellWords::quoteAll({"it's", "$(x)"}), "'it'\\''s' '$(x)'");
}

// This model name holds a space and unbalanced quotes. Filled in before splitting, it would break
// into several words and swallow later options; filled in afterwards, it stays one argument.
TEST(DriverManifest, TheModelIsFilledAfterSplitting) {
    auto words = DriverManifest::resolvedCommandWords(
        *GrokDefaults::grokManifest().smokeTestCommand, "a b\" 'c");
    EXPECT_EQ(words, (Words{"grok", "-p", "Reply with the single token QUARRY_READY", "-m",
                            "a b\" 'c", "--output-format", "plain"}));
}

TEST(TextUtil, StripsEscapesAndExtractsStreamedText) {
    EXPECT_EQ(TextUtil::stripANSI("plain"), "plain");
    EXPECT_EQ(TextUtil::stripANSI("\x1B[31mred\x1B[0m"), "red");
    // The > is not among the parameter characters the stripper accepts, so this sequence is left
    // whole.
    EXPECT_EQ(TextUtil::stripANSI("\x1B[>4m"), "\x1B[>4m");
    EXPECT_EQ(TextUtil::stripANSI("\x1B]0;title\x07text"), "text");
    // A title ended by BEL is removed entirely, but here, ended by ESC and a backslash, just the
    // two-character escapes go and the title text remains.
    EXPECT_EQ(TextUtil::stripANSI("\x1B]0;t\x1B\\x"), "0;tx");
    EXPECT_EQ(TextUtil::stripANSI("end\x1B"), "end\x1B");

    // The data of "text" events is joined without separators; other event types are skipped and
    // leading spaces are tolerated.
    EXPECT_EQ(TextUtil::extractGrokStreamingVisibleText(
                  "{\"type\":\"text\",\"data\":\"Hel\"}\n{\"type\":\"tool\"}\n  "
                  "{\"type\":\"text\",\"data\":\"lo\"}\n"),
              "Hello");
    // An event with empty data still counts as found, so the result is empty and not the raw
    // input.
    EXPECT_EQ(TextUtil::extractGrokStreamingVisibleText("{\"type\":\"text\",\"data\":\"\"}"), "");
    // When no text event is recognised, the input comes back unchanged, which lets plain output
    // through. The type name is case-sensitive.
    EXPECT_EQ(TextUtil::extractGrokStreamingVisibleText("plain prose\n"), "plain prose\n");
    EXPECT_EQ(TextUtil::extractGrokStreamingVisibleText("{\"type\":\"Text\",\"data\":\"x\"}"),
              "{\"type\":\"Text\",\"data\":\"x\"}");
    // Events separated by CRLF are not picked apart; the whole input is returned.
    std::string crlf =
        "{\"type\":\"text\",\"data\":\"a\"}\r\n{\"type\":\"text\",\"data\":\"b\"}\r\n";
    EXPECT_EQ(TextUtil::extractGrokStreamingVisibleText(crlf), crlf);
}

TEST(ToolCensus, ParsesMatchesAndJudgesPaths) {
    auto manifest = GrokDefaults::grokManifest();
    // The object is found inside the prose and code fence. The entry for x has a blank path and is
    // dropped, leaving one of two.
    auto parsed =
        ToolCensus::parse("Here you go:\n```json\n{\"grok\": {\"absolute_path\": \"/opt/grok\", "
                          "\"version\": null}, \"x\": {\"absolute_path\": \"  \"}}\n```");
    // Must be an ASSERT: std::get below would throw on the other alternative.
    ASSERT_TRUE(std::holds_alternative<ToolCensus>(parsed));
    auto census = std::get<ToolCensus>(parsed);
    EXPECT_EQ(census.entries.size(), 1u);
    EXPECT_EQ(
        census.candidates({manifest}),
        (std::vector<ToolCensus::Candidate>{{"grok", "grok", "/opt/grok", std::nullopt, false}}));
    // A stray brace in the prose ahead of the object makes the whole reply NotJSON.
    EXPECT_TRUE(std::holds_alternative<ToolCensus::NotJSON>(
        ToolCensus::parse("a { brace {\"grok\": {\"absolute_path\": \"/x\"}}")));
    // Valid JSON without a usable path gets the same verdict as text that does not parse.
    EXPECT_TRUE(std::holds_alternative<ToolCensus::NotJSON>(
        ToolCensus::parse("{\"grok\": {\"version\": \"1\"}}")));
    EXPECT_EQ(ToolCensus::discoveryBuildOrder({manifest}),
              "Find these command-line tools on this machine and report where each one lives.\n"
              "Tools to find by command name: grok\n\n"
              "Report the stable launcher path, not a version-pinned payload under downloads,\n"
              "versions, Caskroom, Cellar, or cache directories. Omit anything you cannot find.\n"
              "Return only this JSON object and no prose:\n"
              "{ \"grok\": { \"absolute_path\": \"...\", \"version\": \"...\" } }");

    // Downloads and Cellar count as directories above the tool, so a path that merely ends in
    // Downloads is not ephemeral. A directory made of digits and dots is taken as a version,
    // including Arabic-Indic digits, whereas v1.2 is not.
    for (auto [path, ephemeral] :
         std::vector<std::pair<std::string, bool>>{{"/usr/local/bin/grok", false},
                                                   {"/Users/me/Downloads", false},
                                                   {"/Users/me/Downloads/x/grok", true},
                                                   {"/opt/homebrew/Cellar/grok/1.2/bin/grok", true},
                                                   {"/home/me/.grok/1.2.3/grok", true},
                                                   {"/home/me/v1.2/grok", false},
                                                   {"/home/me/\u0661.\u0662/grok", true}})
        EXPECT_EQ(CensusPath::looksEphemeral(path), ephemeral) << path;
}

TEST(SetupReadiness, TokensProbesAndCodes) {
    // Tokens are trimmed and matched regardless of case, in snake or camel form, but the
    // hyphenated spelling is refused.
    EXPECT_EQ(SetupReadinessRules::fromSimulatorToken("  Auth_Required\n"),
              SetupReadiness::authRequired);
    EXPECT_EQ(SetupReadinessRules::fromSimulatorToken("authRequired"),
              SetupReadiness::authRequired);
    EXPECT_EQ(SetupReadinessRules::fromSimulatorToken("installed_auth_unknown"),
              SetupReadiness::authUnknown);
    for (const char* bad : {"installed-not-signed-in", "ready!", ""})
        EXPECT_FALSE(SetupReadinessRules::fromSimulatorToken(bad)) << bad;
    ToolProbeRecord ready{"grok", ModelSetupStatus::ready("1"), {}, {}, Timestamp::fromSeconds(1)};
    // A ready probe is not enough by itself: unless the second argument is true, sign-in stays
    // unknown.
    EXPECT_EQ(SetupReadinessRules::fromProbe(ready, false), SetupReadiness::authUnknown);
    EXPECT_EQ(SetupReadinessRules::fromProbe(ready, true), SetupReadiness::ready);
    // A shim awaiting confirmation counts as missing, even with the second argument true.
    ToolProbeRecord shim{
        "grok",
        ModelSetupStatus::shimmedNeedsConfirm({ToolInvocation::loginShell("grok"), "x", true}),
        {},
        {},
        Timestamp::fromSeconds(1)};
    EXPECT_EQ(SetupReadinessRules::fromProbe(shim, true), SetupReadiness::missing);
    EXPECT_FALSE(SetupReadinessRules::fromErrorCode("grok_auth_required"));
    EXPECT_EQ(SetupReadinessRules::fromErrorCode("GROK_RUN_FAILED"), SetupReadiness::probeFailed);
    // A failed run belongs to setup, but an exhausted quota does not, since setting the tool up
    // again would not help.
    EXPECT_TRUE(SetupReadinessRules::isSetupClass(ErrorEnvelope::fromCatalog("GROK_RUN_FAILED")));
    EXPECT_FALSE(
        SetupReadinessRules::isSetupClass(ErrorEnvelope::fromCatalog("GROK_QUOTA_EXCEEDED")));
    // Blocking is wider than outright failure: an install in progress and an unknown sign-in block
    // as well.
    for (auto r : {SetupReadiness::installing, SetupReadiness::authUnknown})
        EXPECT_TRUE(SetupReadinessRules::isBlocking(r));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
