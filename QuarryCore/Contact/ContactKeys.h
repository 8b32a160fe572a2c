#pragma once

#include <string>
#include <string_view>

// How the contact history files an account and a post, so that "@ShopOwner " and
// "shopowner", or a post link and its id, meet under one key.
namespace quarry::ContactKeys {

// Trimmed of white space and line breaks, one leading "@" dropped, lower-cased: "@@shop"
// gives "@shop".
std::string accountKey(std::string_view text);

// Trimmed; the digits right after the first "/status/" when there are any, else the trimmed
// text lower-cased: ".../status/17900?s=20" gives "17900", "ABC" gives "abc".
std::string postKey(std::string_view text);

} // namespace quarry::ContactKeys
