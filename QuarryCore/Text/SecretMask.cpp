#include "QuarryCore/Text/SecretMask.h"

#include <algorithm>
#include <vector>

namespace quarry {

namespace {

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isWordByte(char c) {
    return isLetter(c) || (c >= '0' && c <= '9');
}

// The secret and each tail left after a run of short letter words ending in '-' or '_'.
std::vector<std::string> forms(std::string_view secret) {
    std::vector<std::string> out{std::string(secret)};
    std::size_t at = 0;
    for (;;) {
        std::size_t end = at;
        while (end < secret.size() && end - at < 6 && isLetter(secret[end])) ++end;
        if (end == at || end >= secret.size() || (secret[end] != '-' && secret[end] != '_')) break;
        at = end + 1;
        if (secret.size() - at >= SecretMask::shortestPart) out.emplace_back(secret.substr(at));
    }
    for (auto& form : out) std::transform(form.begin(), form.end(), form.begin(), asciiLower);
    return out;
}

} // namespace

std::string SecretMask::masked(std::string_view text, std::string_view secret,
                               std::string_view mask) {
    if (secret.empty()) return std::string(text);
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), asciiLower);
    // Marks every byte any form covers, the longest forms first, then writes one mask per run.
    std::vector<bool> found(text.size(), false);
    for (const auto& form : forms(secret))
        for (std::size_t at = 0; (at = lowered.find(form, at)) != std::string::npos; ++at)
            std::fill_n(found.begin() + static_cast<std::ptrdiff_t>(at), form.size(), true);
    // A run of found bytes is the secret only as a whole value: a letter or digit just before
    // or after it makes it part of another word ("t" in "unsupported"), which stays.
    std::vector<bool> hidden(text.size(), false);
    for (std::size_t start = 0; start < text.size();) {
        if (!found[start]) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < text.size() && found[end]) ++end;
        const bool whole = (start == 0 || !isWordByte(text[start - 1])) &&
                           (end == text.size() || !isWordByte(text[end]));
        if (whole)
            std::fill(hidden.begin() + static_cast<std::ptrdiff_t>(start),
                      hidden.begin() + static_cast<std::ptrdiff_t>(end), true);
        start = end;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!hidden[i]) {
            out += text[i];
        } else if (i == 0 || !hidden[i - 1]) {
            out += mask;
        }
    }
    return out;
}

} // namespace quarry
