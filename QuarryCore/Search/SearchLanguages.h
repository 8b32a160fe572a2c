#pragma once

#include <string_view>

namespace quarry::SearchLanguages {

// The languages X's search takes in "lang:", by their ISO 639-1 codes, space-separated.
inline constexpr std::string_view codes =
    "am ar bg bn bo ca cs cy da de dv el en es et eu fa fi fr gu he hi hr ht hu hy id is it ja "
    "ka km kn ko lo lt lv ml mr ms my ne nl no or pa pl ps pt ro ru sd si sk sl sr sv ta te th "
    "tl tr ug uk ur vi zh";

// Whether `code`, in any case, is one of them.
constexpr bool known(std::string_view code) {
    if (code.size() != 2) return false;
    const char lower[2] = {static_cast<char>(code[0] | 0x20), static_cast<char>(code[1] | 0x20)};
    for (std::size_t at = 0; at + 1 < codes.size(); at += 3)
        if (codes[at] == lower[0] && codes[at + 1] == lower[1]) return true;
    return false;
}

} // namespace quarry::SearchLanguages
