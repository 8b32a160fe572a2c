/*
 * Turns a typed word into an outreach move or a reply angle, after enumWord has folded its case
 * and dashes.
 */
#include "cli/ReplyWords.h"

#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Text/Text.h"

namespace quarry::ReplyWords {

std::string enumWord(std::string_view text) {
    auto word = Text::lowercased(text);
    for (auto& c : word)
        if (c == '-') c = '_';
    return word;
}

std::optional<OutreachMove> outreachMove(std::string_view text) {
    return enumFromRaw<OutreachMove>(enumWord(text));
}

// Aliases are compared after folding, so "Soft-Mention" becomes "soft_mention" and gives
// softMention. A word that is no alias must match a raw enum value.
std::optional<ReplyAngle> parseReplyAngle(std::string_view text) {
    const auto word = enumWord(text);
    if (word == "soft" || word == "soft_mention" || word == "softmention")
        return ReplyAngle::softMention;
    if (word == "ask" || word == "ask_question") return ReplyAngle::question;
    if (word == "expand_with_your_take") return ReplyAngle::expand;
    return enumFromRaw<ReplyAngle>(word);
}

} // namespace quarry::ReplyWords
