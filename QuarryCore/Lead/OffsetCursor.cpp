/*
 * Turns a cursor string into a row offset, and an offset into the bounds of one page. The number
 * page() writes into nextCursor is what offset() reads on the following call, so both must keep
 * the same decimal form.
 */
#include "QuarryCore/Lead/OffsetCursor.h"

#include <algorithm>
#include <charconv>

#include "QuarryCore/Text/Text.h"

namespace quarry::OffsetCursor {

std::int64_t offset(const std::optional<std::string>& cursor) {
    if (!cursor) return 0;
    const std::string text = Text::trimWhitespaceAndNewlines(*cursor);
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // from_chars would accept a second sign after ours; only plain digits are a number here.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // "12a" stops short of the end and a number beyond 64 bits sets ec; both fall back to the
    // first row.
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    if (negative) return 0;
    return value;
}

Page page(std::size_t total, std::int64_t offset, std::int64_t limit) {
    const std::size_t start = offset < 0 ? 0 : static_cast<std::size_t>(offset);
    const std::size_t cap = limit < 0 ? 0 : static_cast<std::size_t>(limit);
    const std::size_t begin = start < total ? start : total;
    const std::size_t count = std::min(cap, total - begin);
    Page out{begin, count, std::nullopt};
    // With 25 rows, offset 20 and limit 10, count is 5 and next is 25, so no cursor is set.
    const std::size_t next = start + count;
    if (next < total) out.nextCursor = std::to_string(next);
    return out;
}

} // namespace quarry::OffsetCursor
