#pragma once

#include <string>
#include <string_view>

namespace quarry {

// The X web host of every post link the system builds.
inline constexpr std::string_view kXWebHost = "x.com";

// "https://x.com/<handle>/status/<postId>", nothing escaped.
inline std::string xPostPermalink(std::string_view handle, std::string_view postId) {
    std::string out = "https://";
    out.append(kXWebHost).append("/").append(handle).append("/status/").append(postId);
    return out;
}

} // namespace quarry
