#pragma once

#include <string>
#include <string_view>

// Model-written replies give themselves away by their dashes. This rewrite leaves no en dash,
// em dash or horizontal bar in a draft: a dash between thoughts becomes a sentence break, an en
// dash joining two words or numbers an ordinary hyphen, and the spacing is tidied into one line.
// Its output is a fixed point: sanitising it again changes nothing.
namespace quarry::DraftTextSanitizer {

std::string sanitize(std::string_view text);

// A user-perceived character holding U+2013, U+2014 or U+2015.
bool isForbiddenDash(std::string_view character);
// A user-perceived character holding U+2013.
bool isEnDash(std::string_view character);

} // namespace quarry::DraftTextSanitizer
