/*
 * Checks how command-line words are sorted into positionals, named values and flags, and how they
 * are read back. Options is built straight from word lists, with no process started. A table
 * covers the sorting first, then come lookups by one or several names, splitting of comma lists,
 * and the reading of yes-or-no text.
 */
#include "cli/Options.h"

#include <gtest/gtest.h>

#include "cli/CLIOutput.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using Words = std::vector<std::string>;
using Values = std::map<std::string, std::string, std::less<>>;
using Flags = std::set<std::string, std::less<>>;

// All three results are compared whole, so a word that lands in two places, or in the wrong one,
// fails the case.
struct GrammarCase {
    const char* name;
    Words words;
    Words positionals;
    Values values;
    Flags flags;
};

// A name is split from its value at the first "=". Without one, a listed boolean stands alone,
// while another name takes the next word unless that starts with "--" or there is none. So "-3" is
// a value, but "--limit --json" gives two flags.
TEST(Options, ParsesTheOptionGrammar) {
    const std::vector<GrammarCase> cases{
        {"no words", {}, {}, {}, {}},
        {"name=value", {"--limit=5"}, {}, {{"limit", "5"}}, {}},
        {"later = kept, empty value", {"--q=a=b", "--e="}, {}, {{"q", "a=b"}, {"e", ""}}, {}},
        {"name value", {"--limit", "5", "x"}, {"x"}, {{"limit", "5"}}, {}},
        {"negative number value", {"--min-likes", "-3"}, {}, {{"min-likes", "-3"}}, {}},
        {"boolean never takes a value", {"--json", "5"}, {"5"}, {}, {"json"}},
        {"boolean before a prompt", {"--fresh", "hello"}, {"hello"}, {}, {"fresh"}},
        {"last word is a flag", {"x", "--wait"}, {"x"}, {}, {"wait"}},
        {"before another option", {"--limit", "--json"}, {}, {}, {"limit", "json"}},
        {"unlisted name takes a positional", {"--wait", "home"}, {}, {{"wait", "home"}}, {}},
        {"last value wins", {"--a", "1", "--a=2"}, {}, {{"a", "2"}}, {}},
        {"flag and value apart", {"--json=x", "--json"}, {}, {{"json", "x"}}, {"json"}},
        {"bare -- takes the next word", {"--", "word"}, {}, {{"", "word"}}, {}},
        {"single hyphen words are positionals",
         {"-h", "-", "", "-5"},
         {"-h", "-", "", "-5"},
         {},
         {}},
        {"mixed order",
         {"a", "--json", "b", "--k", "v", "c"},
         {"a", "b", "c"},
         {{"k", "v"}},
         {"json"}},
        {"every listed boolean",
         {"--m12", "x", "--compare", "y"},
         {"x", "y"},
         {},
         {"m12", "compare"}},
    };
    for (const auto& c : cases) {
        const Options options(c.words);
        EXPECT_EQ(options.positionals, c.positionals) << c.name;
        EXPECT_EQ(options.values, c.values) << c.name;
        EXPECT_EQ(options.flags, c.flags) << c.name;
    }
    // Adding or removing a listed boolean must change this count. The list matters because an
    // unlisted name takes the word after it, as "--wait home" does above.
    EXPECT_EQ(Options::booleanFlags().size(), 27u);
    // "--json=1" is stored as a value, not as a flag, so json() stays false.
    EXPECT_FALSE(Options({"--json=1"}).json());
}

TEST(Options, ValueAndListValue) {
    const Options options({"--tags", " a, ,b ,,\tc\n,", "--blank", " , ,", "--json"});
    // The text is cut at commas, each piece is trimmed of spaces, tabs and newlines, and empty
    // pieces are dropped.
    EXPECT_EQ(options.listValue("tags"), (Words{"a", "b", "c"}));
    EXPECT_TRUE(options.listValue("blank").empty());
    EXPECT_TRUE(options.listValue("missing").empty());
    EXPECT_EQ(options.value("json"), std::nullopt);
    // Names are tried until one has a value, and the text comes back untrimmed, unlike the list
    // form.
    EXPECT_EQ(options.value({"monitor-id", "tags"}), " a, ,b ,,\tc\n,");
    EXPECT_EQ(Options({"--monitorId", "m"}).value({"monitor-id", "monitorId"}), "m");
    EXPECT_EQ(Options({"--monitor-id", "h", "--monitorId", "c"}).value({"monitor-id", "monitorId"}),
              "h");
}

// Case is ignored but spaces are not. Unknown text gives nullopt, which keeps it apart from a
// plain false.
TEST(Options, ParseBool) {
    const std::vector<std::pair<const char*, std::optional<bool>>> cases{
        {"true", true}, {"TRUE", true}, {"Yes", true}, {"1", true},  {"false", false},
        {"No", false},  {"0", false},   {"on", {}},    {" yes", {}}, {"", {}}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseBool(text), expected) << text;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
