#pragma once

#include <string>
#include <string_view>

#include "QuarryCore/Contact/OutreachMove.h"

// The X web addresses a reply or quote hand-off opens. A post's stored address may come from a
// model's answer, so it is used only when it really points at X; otherwise the permalink is
// built from the handle and the post id.
namespace quarry::ReplyHandoffAddress {

// X's public web host, used for every address the system builds.
inline constexpr std::string_view webHost = "x.com";

// True for an https address whose host is x.com or twitter.com, optionally with "www." or
// "mobile." (letter case ignored), with no user part, no port and no blanks or control
// characters anywhere.
bool isXWebAddress(std::string_view url);

// "https://x.com/<handle>/status/<postId>", each part percent-encoded as one path segment.
std::string permalink(std::string_view handle, std::string_view postId);

// The post's own address: the stored one when it is an X web address, else the permalink.
std::string postAddress(std::string_view storedURL, std::string_view handle,
                        std::string_view postId);

// X's compose intent quoting `targetURL`: "https://x.com/intent/tweet?url=" and the address
// percent-encoded for a query value ("&", "=", "?" and "+" encoded too).
std::string quoteComposeAddress(std::string_view targetURL);

// The address to open for `move`: the post's address for a reply, the compose intent quoting
// it for a quote.
std::string openAddress(OutreachMove move, std::string_view storedURL, std::string_view handle,
                        std::string_view postId);

} // namespace quarry::ReplyHandoffAddress
