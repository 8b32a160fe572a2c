#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Contact/OutreachMove.h"
#include "QuarryCore/Reply/ReplyAngle.h"

// The words both front ends accept for an outreach move and a reply angle.
namespace quarry::ReplyWords {

/// Lower-cased with every "-" read as "_".
std::string enumWord(std::string_view text);

/// Lower-cased, every "-" read as "_", then an exact outreach move word.
std::optional<OutreachMove> outreachMove(std::string_view text);

/// The reply angle of a word, with its aliases (soft, softmention, ask, expand-with-your-take).
std::optional<ReplyAngle> parseReplyAngle(std::string_view text);

} // namespace quarry::ReplyWords
