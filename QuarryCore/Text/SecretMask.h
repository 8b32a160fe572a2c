#pragma once

#include <string>
#include <string_view>

namespace quarry {

// Hides a secret that outside text (a server's error, a reply it echoed) may carry back.
struct SecretMask {
    // `text` with every occurrence of `secret` replaced by `mask`, matched without regard to
    // ASCII case, and also of the secret without its leading "sk-" style prefix ("sk-",
    // "sk-proj-", "gsk_", "xai-"), which servers often quote alone. Parts shorter than
    // `shortestPart` are not hunted for on their own, so a short tail cannot blank ordinary words.
    // Only a whole value is hidden: a match with a letter or digit beside it is part of
    // another word and stays as written.
    static std::string masked(std::string_view text, std::string_view secret,
                              std::string_view mask = "\u2026");
    static constexpr std::size_t shortestPart = 8;
};

} // namespace quarry
