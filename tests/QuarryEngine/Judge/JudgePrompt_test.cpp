/*
 * Pins the exact text of the judging prompt and the reading of the model's answer. Expected
 * prompts are put together from three shared constants, so a change of wording in the builder has
 * to be repeated here. The build tests cover which parts belong to batch 0, how example reasons
 * are filled in and where post texts are cut. The remaining tests take the way back, from the raw
 * answer to a map of post id to yes or no and on to a judgment, and end with the fingerprint of
 * the search text.
 */
#include <gtest/gtest.h>

#include "QuarryEngine/Judge/JudgePrompt.h"
#include "tests/QuarryEngine/Judge/JudgeTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::judgeMonitor;
using testing::judgePost;

// Holds the monitor's name and its search text already filled in, so it matches monitors made with
// "founders hiring designers" and the default name.
const std::string intro =
    "You are helping Quarry find real people on X worth replying to.\n\nThe user runs a monitor "
    "called \"Design hires\". They want to find people who:\nfounders hiring designers\n\nYour "
    "job: read each post and decide if its AUTHOR is genuinely a good fit \u2014 a real person "
    "expressing that intent \u2014 and filter out spam, bots, promos, hypotheticals, and keyword "
    "collisions.";
const std::string instructions =
    "\n\nNow judge these posts. Return STRICT JSON only \u2014 no markdown fences, no prose "
    "outside JSON:\n{\"verdicts\":[{\"id\":\"<postId>\",\"fit\":\"yes|no\"}]}\n\nyes = strong "
    "match worth replying to. no = everything else (weak, noise, irrelevant).\nOne verdict per "
    "input post.\n\nPosts:\n";
// The prompt is compared byte for byte, so this layout counts: keys in alphabetical order, two
// spaces for each level, and the slash in the text written with a backslash.
const std::string postsJSON = "[\n"
                              "  {\n"
                              "    \"handle\": \"ana\",\n"
                              "    \"id\": \"101\",\n"
                              "    \"text\": \"Looking for a designer\\/illustrator\"\n"
                              "  },\n"
                              "  {\n"
                              "    \"handle\": \"bot\",\n"
                              "    \"id\": \"102\",\n"
                              "    \"text\": \"Buy followers\"\n"
                              "  }\n"
                              "]";

// The first text carries spaces and a line break at its ends that postsJSON lacks, so the
// comparison also shows that post texts are trimmed.
std::vector<TweetData> twoPosts() {
    return {judgePost("101", "ana", "  Looking for a designer/illustrator\n"),
            judgePost("102", "bot", "Buy followers")};
}

TEST(JudgePrompt, FirstBatchCarriesExamplesAndQueryContext) {
    // The operators have blanks around them to show that the query context is trimmed as well.
    auto monitor =
        judgeMonitor("mon-1", "founders hiring designers", "  (hiring designer) -job \n");
    JudgePrompt::Example good{"We need a brand designer, DM me", "asks for a hire", true};
    // An empty reason is replaced by the default for bad fits, "noise / keyword collision", and
    // the example's text loses its outer blanks.
    JudgePrompt::Example bad{"  Designer jeans on sale  ", std::string(), false};
    std::string expected = intro +
                           "\n\nHere is a GOOD fit (yes):\n  \"We need a brand designer, DM me\"\n "
                           " Why: asks for a hire" +
                           "\n\nHere is a BAD fit (no):\n  \"Designer jeans on sale\"\n  Why: "
                           "noise / keyword collision" +
                           "\n\nHarvest query context: (hiring designer) -job" + instructions +
                           postsJSON;
    EXPECT_EQ(JudgePrompt::build(monitor, twoPosts(), 0, good, bad), expected);

    // A later batch, or any index but 0, drops the examples and the context.
    std::string later = intro + instructions + postsJSON;
    // The value -1 shows that the test is for equality with 0, not for a first batch or anything
    // below it.
    for (std::int64_t index : {1, 5, -1})
        EXPECT_EQ(JudgePrompt::build(monitor, twoPosts(), index, good, bad), later) << index;
    // Batch 0 without examples and with blank operators reads like a later batch.
    EXPECT_EQ(JudgePrompt::build(judgeMonitor("mon-1", "founders hiring designers", " \n "),
                                 twoPosts(), 0),
              later);
}

TEST(JudgePrompt, ExampleReasonsAreUsedUntrimmed) {
    auto monitor = judgeMonitor();
    // With no posts the prompt ends in an empty array, and with one example there is a single
    // "Why:" line to look for.
    auto withReason = [&](std::optional<std::string> reason) {
        return JudgePrompt::build(monitor, {}, 0, JudgePrompt::Example{"x", reason, true});
    };
    EXPECT_NE(withReason(std::nullopt).find("Why: clear intent match\n"), std::string::npos);
    EXPECT_NE(withReason("").find("Why: clear intent match\n"), std::string::npos);
    // Only a missing or empty reason gets the default. One blank counts as a reason and is kept,
    // which gives two spaces after the colon: the fixed one and the reason itself.
    EXPECT_NE(withReason(" ").find("Why:  \n\nNow judge"), std::string::npos);
    EXPECT_TRUE(withReason(std::nullopt).ends_with("Posts:\n[]"));
}

TEST(JudgePrompt, TextsAreCutAtFourHundredCharacters) {
    // "e" with a combining acute accent is one character of three bytes.
    const std::string accented = "e\u0301";
    auto repeat = [](const std::string& unit, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += unit;
        return out;
    };
    // These 400 characters take 1200 bytes and 800 code points, so a limit counted in either of
    // those units would cut the text here.
    EXPECT_EQ(JudgePrompt::preparedText(repeat(accented, 400)), repeat(accented, 400));
    // The ellipsis is added after the 400 characters kept, so a cut text is 401 characters long.
    EXPECT_EQ(JudgePrompt::preparedText(repeat(accented, 401)), repeat(accented, 400) + "\u2026");
    // Trimming comes before counting: the input has 402 characters, but the 398 left after the
    // trim are under the limit.
    EXPECT_EQ(JudgePrompt::preparedText("  " + repeat("a", 398) + " \n"), repeat("a", 398));
    EXPECT_EQ(JudgePrompt::preparedText("\n" + repeat("b", 450)), repeat("b", 400) + "\u2026");
}

TEST(JudgePrompt, VerdictsReadLeanShapeFirstThenLegacy) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        const char* answer;
        Map expected;
    };
    // Fit words are trimmed and compared without case, while ids stay as they are, so " 3" keeps
    // its blank. A null verdicts field falls through to the legacy shape. A number as id, or a fit
    // that is missing or not a string, yields an empty map. Where an id occurs twice the later
    // verdict wins, and brackets inside a string do not end the document.
    const Case cases[] = {
        {"Sure! {\"verdicts\":[{\"id\":\"1\",\"fit\":\"  Strong \"}]} hope that helps",
         {{"1", "yes"}}},
        {R"({"verdicts":[{"id":"1","fit":"yes"},{"id":"2","fit":"weak"},{"id":" 3","fit":"TRUE"}]})",
         {{"1", "yes"}, {"2", "no"}, {" 3", "yes"}}},
        // An empty lean array is a reading of its own: the legacy shape is not tried.
        {R"({"verdicts":[],"decisions":[{"postId":"1","judgment":"strong"}]})", {}},
        {R"({"decisions":[{"postId":"1","judgment":"strong"},{"postId":"2","judgment":"weak"},)"
         R"({"postId":"3","judgment":"noise","reason":"spam"}]})",
         {{"1", "yes"}, {"2", "no"}, {"3", "no"}}},
        {R"({"verdicts":null,"decisions":[{"postId":"9","judgment":"strong"}]})", {{"9", "yes"}}},
        {R"({"verdicts":[{"id":"1","fit":true}]})", {}},
        {R"({"verdicts":[{"id":1,"fit":"yes"}]})", {}},
        {R"({"verdicts":[{"id":"1"}]})", {}},
        {R"([{"id":"1","fit":"yes"}])", {}},
        {"no JSON here", {}},
        {R"({"other":1})", {}},
        {R"({"decisions":[{"postId":"1","judgment":"maybe"}]})", {}},
        // Only the first balanced document counts: an aside in brackets hides the answer.
        {"Here [see below] {\"verdicts\":[{\"id\":\"1\",\"fit\":\"yes\"}]}", {}},
        {R"({"verdicts":[{"id":"1","fit":"yes","note":"a } or ] inside"}]})", {{"1", "yes"}}},
        {R"({"verdicts":[{"id":"1","fit":"yes"},{"id":"1","fit":"no"}]})", {{"1", "no"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JudgePrompt::parseVerdicts(c.answer), c.expected) << c.answer;
}

TEST(JudgePrompt, FitWordsAndJudgments) {
    // normalizeFit and judgment are run over the same words, so that the two cannot come to
    // disagree on what counts as a yes.
    for (const char* yes : {"yes", "TRUE", "Yes\n", "strong", " Strong ", "\tyEs"}) {
        EXPECT_EQ(JudgePrompt::normalizeFit(yes), "yes") << yes;
        EXPECT_EQ(JudgePrompt::judgment(yes), RelevanceJudgment::strong) << yes;
    }
    // Anything unknown counts as a no. The whole word has to match, so "y" and "yes please" fail
    // too.
    for (const char* no : {"no", "weak", "maybe", "", "y", "1", "yes please"}) {
        EXPECT_EQ(JudgePrompt::normalizeFit(no), "no") << no;
        EXPECT_EQ(JudgePrompt::judgment(no), RelevanceJudgment::noise) << no;
    }
}

TEST(JudgePrompt, FindFingerprintIsSHA256OfTheTextAsIs) {
    EXPECT_EQ(JudgePrompt::findFingerprint(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(JudgePrompt::findFingerprint("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A single trailing blank changes the fingerprint, so the text must not be trimmed before
    // hashing.
    EXPECT_NE(JudgePrompt::findFingerprint("abc "), JudgePrompt::findFingerprint("abc"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
