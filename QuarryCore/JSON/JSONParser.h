#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace quarry::json {

// Nesting deeper than this is refused, so hostile input cannot exhaust the stack.
inline constexpr std::size_t maxParseDepth = 128;

// Parses one complete JSON text into a tree. Doubles are read with correct rounding; numbers
// outside the double range, invalid UTF-8, comments, trailing commas and trailing text are
// refused. A repeated key keeps its last value. Throws DecodeError.
boost::json::value parse(std::string_view text);

// A JSON text read in pieces: the bytes from `offset` on, as many as the source likes, empty at
// the end. A reader may ask for the text again from the start. Throws what its reading throws.
using TextSource = std::function<std::string_view(std::uint64_t offset)>;

// The whole text of a source.
std::string readText(const TextSource& source);

// The members of a top-level object whose object values are read entry by entry: each entry's
// tree is built alone, handed over and dropped, so the text is never held as one tree.
struct StreamedMembers {
    /// The keys of those members (at most 64).
    std::span<const std::string_view> keys;
    /// Decodes one entry of keys[member]. When it throws, `key` must still hold the entry's key:
    /// the parse is incomplete unless a later entry of the same key decodes.
    std::function<void(std::size_t member, std::string& key, const boost::json::value& value)>
        entry;
    /// Forgets the entries of keys[member] read so far: a later occurrence of a key replaces them.
    std::function<void(std::size_t member)> clear;
    /// Bit i: decoding an entry of keys[i] keeps no share of its tree, so the tree may be built
    /// in memory that the next entry reuses.
    std::uint64_t plainEntries = 0;
};

struct StreamedParse {
    /// False when the text is not accepted by parse(), its top level is not an object, or the
    /// last entry of some key did not decode: only the whole tree then tells which error a
    /// decode meets first.
    bool complete = false;
    /// The top-level object without the members that were read entry by entry.
    boost::json::object rest;
    /// Bit i: the last occurrence of keys[i] held an object, which was read entry by entry.
    std::uint64_t streamed = 0;
};

// Parses a text by the rules of parse(), handing each entry of the streamed members over as
// soon as its value is complete. Throws only what the source or an allocation throws.
StreamedParse parseStreamed(const TextSource& source, const StreamedMembers& members);

} // namespace quarry::json
