#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Paging by a decimal row offset, as the lead inbox and the account list do it.
namespace quarry::OffsetCursor {

// The row offset a cursor names: 0 when it is absent, blank, not a whole number (an optional
// sign, then decimal digits), too large, or negative. Surrounding blanks are ignored.
std::int64_t offset(const std::optional<std::string>& cursor);

struct Page {
    std::size_t begin;                     // first row of the page
    std::size_t count;                     // rows in the page
    std::optional<std::string> nextCursor; // present while rows remain after the page
};

// The page of `total` rows that starts at `offset` and holds at most `limit` rows (none when
// the limit is negative); an offset past the end gives an empty page.
Page page(std::size_t total, std::int64_t offset, std::int64_t limit);

} // namespace quarry::OffsetCursor
