#pragma once

// Checks that a record read in pieces, entry by entry, decodes to what the whole tree decodes to.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"

namespace quarry::testing {

// A text handed out in pieces of `chunk` bytes, counting how often it is read from the start.
struct TextPieces {
    std::string text;
    std::size_t chunk;
    int fromStart = 0;
    json::TextSource source() {
        return [this](std::uint64_t offset) {
            if (offset == 0) ++fromStart;
            if (offset >= text.size()) return std::string_view();
            return std::string_view(text).substr(offset, chunk);
        };
    }
};

// What a decode ends in: the record, or the error's text and path.
template <class T> struct DecodeOutcome {
    std::optional<T> value;
    std::string error;
    std::string path;
};

template <class T, class Decode> DecodeOutcome<T> decodeOutcome(Decode decode) {
    try {
        return {decode(), "", ""};
    } catch (const json::DecodeError& e) {
        return {std::nullopt, e.what(), e.path};
    }
}

inline constexpr std::size_t pieceSizes[] = {1, 2,  3,
                                             7, 64, std::numeric_limits<std::size_t>::max()};

// Decodes `text` as a tree and streamed in pieces of each size: the same record or the same
// error text and path, and a text that decodes is read once through (no tree of all of it was
// needed). Returns the tree's outcome.
template <class T>
DecodeOutcome<T> expectStreamedDecodeAgrees(const std::string& text,
                                            std::span<const std::size_t> sizes = pieceSizes) {
    const auto tree = decodeOutcome<T>([&] { return CoreJSON::decode<T>(text); });
    for (std::size_t chunk : sizes) {
        SCOPED_TRACE("pieces of " + std::to_string(chunk));
        TextPieces pieces{text, chunk};
        const auto streamed =
            decodeOutcome<T>([&] { return CoreJSON::decodeStreamed<T>(pieces.source()); });
        EXPECT_TRUE(streamed.value == tree.value);
        EXPECT_EQ(streamed.error, tree.error);
        EXPECT_EQ(streamed.path, tree.path);
        if (tree.value) EXPECT_EQ(pieces.fromStart, 1);
    }
    return tree;
}

} // namespace quarry::testing
