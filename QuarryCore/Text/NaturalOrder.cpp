/*
 * Walks two names in step, taking a pair of digit runs as one unit and other bytes one at a time.
 * The first real difference decides at once, while a difference of case or leading zeros is only
 * remembered in `tie` and returned if both names end together.
 */
#include "QuarryCore/Text/NaturalOrder.h"

namespace quarry {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char folded(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

} // namespace

int NaturalOrder::compare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    // The first difference that only case or leading zeros make, used when nothing else differs.
    int tie = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const auto start = [](std::string_view s, std::size_t at) {
                while (at < s.size() && s[at] == '0') ++at;
                return at;
            };
            const auto end = [](std::string_view s, std::size_t at) {
                while (at < s.size() && isDigit(s[at])) ++at;
                return at;
            };
            // Runs are compared as text, so numbers of any length work without overflow: "10"
            // against "9" is decided by lengths 2 and 1. For "007" against "7" the values match,
            // and `tie` puts "7" first.
            const auto ai = start(a, i), bj = start(b, j);
            const auto ae = end(a, ai), be = end(b, bj);
            // Without leading zeros, the longer run is the larger number.
            if (ae - ai != be - bj) return ae - ai < be - bj ? -1 : 1;
            if (const int c = a.substr(ai, ae - ai).compare(b.substr(bj, be - bj)); c != 0)
                return sign(c);
            // Equal values: fewer leading zeros first.
            if (!tie && ai - i != bj - j) tie = ai - i < bj - j ? -1 : 1;
            i = ae;
            j = be;
            continue;
        }
        const char x = folded(a[i]), y = folded(b[j]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        if (!tie && a[i] != b[j])
            tie = static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // Leftover text outranks `tie`: "a" comes before "AB" although "A" sorts before "a".
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    return tie;
}

} // namespace quarry
