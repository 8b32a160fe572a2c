#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"

// What `reply commit` does on the desktop after the contact is logged: the final text onto the
// clipboard (wl-copy, xclip or xsel, whichever this session has) and the X compose or reply
// address opened with xdg-open.
namespace quarry::ReplyHandoff {

/// What was done, one line each for a person ("copied with xclip", "opened https://x.com/...").
std::vector<std::string> handOff(const std::string& text, const std::optional<std::string>& url,
                                 const QuarryEnvironment& environment);

/// Only an https address on X is opened: the address comes from stored post data.
bool isXAddress(std::string_view url);

} // namespace quarry::ReplyHandoff
