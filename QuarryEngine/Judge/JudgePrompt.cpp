/*
 * Writes the prompt that asks a model for a yes or no on each post, and reads the answer back.
 * build() joins the instructions, the context of a first batch and the posts as JSON;
 * parseVerdicts() turns the reply into a map from post id to "yes" or "no". Wording that is not a
 * recognised yes counts as no, so an unclear verdict never makes a post a match.
 */
#include "QuarryEngine/Judge/JudgePrompt.h"

#include "QuarryCore/JSON/JSONExtract.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Crypto.h"

namespace quarry {

namespace {

// One post as the prompt lists it; only ever written, so the id and handle are the post's own.
struct PromptPost {
    std::string_view id;
    std::string_view handle;
    // Owned, because preparedText() returns a new string; the two views above borrow from the
    // posts, which must outlive this record.
    std::string text;
};

struct LeanRow {
    // The answer's wording is kept as it came; normalizeFit() interprets it later.
    std::string id;
    std::string fit;
};

struct LeanPayload {
    // Optional, to tell a missing list from an empty one: an empty list is a complete answer, a
    // missing one lets parseVerdicts() try the other shape.
    std::optional<std::vector<LeanRow>> verdicts;
};

struct LegacyPayload {
    std::optional<std::vector<RelevanceDecision>> decisions;
};

QY_RECORD(PromptPost, id, handle, text)
QY_RECORD(LeanRow, id, fit)
QY_RECORD(LeanPayload, verdicts)
QY_RECORD(LegacyPayload, decisions)

constexpr std::size_t maxPromptCharacters = 400;

std::string exampleBlock(std::string_view heading, const JudgePrompt::Example& example,
                         std::string_view defaultReason) {
    std::string out = "\n\nHere is a ";
    out += heading;
    out += ":\n  \"";
    out += JudgePrompt::preparedText(example.text);
    out += "\"\n  Why: ";
    // An absent reason and an empty one both fall back to the default, so "Why:" is never left
    // blank.
    out += (example.reason && !example.reason->empty()) ? std::string_view(*example.reason)
                                                        : defaultReason;
    return out;
}

} // namespace

std::string JudgePrompt::preparedText(std::string_view text) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(text);
    // The limit counts characters, not bytes: 400 characters pass unchanged, while 401 become the
    // first 400 plus an ellipsis.
    if (Text::characterCount(trimmed) <= maxPromptCharacters) return trimmed;
    return Text::prefixCharacters(trimmed, maxPromptCharacters) + "\u2026";
}

std::string JudgePrompt::build(const Monitor& monitor, const std::vector<TweetData>& posts,
                               std::int64_t batchIndex, const std::optional<Example>& goodExample,
                               const std::optional<Example>& badExample) {
    std::string out = "You are helping Quarry find real people on X worth replying to.\n\n"
                      "The user runs a monitor called \"";
    out += monitor.name;
    out += "\". They want to find people who:\n";
    out += monitor.find;
    out += "\n\nYour job: read each post and decide if its AUTHOR is genuinely a good fit \u2014 "
           "a real person expressing that intent \u2014 and filter out spam, bots, promos, "
           "hypotheticals, and keyword collisions.";
    // Later batches leave out the examples and the query context, but still repeat the
    // instructions and the monitor's description.
    if (batchIndex == 0) {
        if (goodExample) out += exampleBlock("GOOD fit (yes)", *goodExample, "clear intent match");
        if (badExample)
            out += exampleBlock("BAD fit (no)", *badExample, "noise / keyword collision");
        if (monitor.operators) {
            std::string context = Text::trimWhitespaceAndNewlines(*monitor.operators);
            // Operators made only of whitespace add no heading.
            if (!context.empty()) out += "\n\nHarvest query context: " + context;
        }
    }
    // The keys asked for here are the fields of LeanPayload and LeanRow; renaming them on one side
    // only would leave the answers unread.
    out += "\n\nNow judge these posts. Return STRICT JSON only \u2014 no markdown fences, no prose "
           "outside JSON:\n{\"verdicts\":[{\"id\":\"<postId>\",\"fit\":\"yes|no\"}]}\n\n"
           "yes = strong match worth replying to. no = everything else (weak, noise, "
           "irrelevant).\nOne verdict per input post.\n\nPosts:\n";
    std::vector<PromptPost> listed;
    listed.reserve(posts.size());
    for (const auto& post : posts)
        listed.push_back({post.postId, post.handle, preparedText(post.text)});
    // Written as JSON so that quotes and line breaks inside a post cannot blur where it ends.
    out += CoreJSON::string(listed);
    return out;
}

// Tries the requested shape first, then the one with decisions; an answer fitting neither gives an
// empty map. Ids are not compared with the posts asked about, and for a repeated id the last
// verdict wins.
std::map<std::string, std::string> JudgePrompt::parseVerdicts(std::string_view answer) {
    std::map<std::string, std::string> verdicts;
    if (auto lean = JSONExtract::decode<LeanPayload>(answer); lean && lean->verdicts) {
        for (const auto& row : *lean->verdicts)
            verdicts.insert_or_assign(row.id, normalizeFit(row.fit));
        return verdicts;
    }
    if (auto legacy = JSONExtract::decode<LegacyPayload>(answer); legacy && legacy->decisions) {
        for (const auto& d : *legacy->decisions)
            verdicts.insert_or_assign(d.postId,
                                      d.judgment == RelevanceJudgment::strong ? "yes" : "no");
    }
    return verdicts;
}

std::string JudgePrompt::normalizeFit(std::string_view fit) {
    // Nearly every answer says exactly one of these.
    if (fit == "yes" || fit == "no") return std::string(fit);
    std::string word = Text::lowercased(Text::trimWhitespaceAndNewlines(fit));
    // " Strong\n" is trimmed and lower-cased to "strong" and gives "yes", whereas "maybe", "yes."
    // and an empty text give "no".
    return (word == "yes" || word == "strong" || word == "true") ? "yes" : "no";
}

RelevanceJudgment JudgePrompt::judgment(std::string_view fit) {
    return normalizeFit(fit) == "yes" ? RelevanceJudgment::strong : RelevanceJudgment::noise;
}

// Hashes the exact bytes, without trimming or lower-casing, so even an added trailing space gives
// another fingerprint.
std::string JudgePrompt::findFingerprint(std::string_view find) {
    return Crypto::sha256Hex(find);
}

} // namespace quarry
