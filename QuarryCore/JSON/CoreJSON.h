#pragma once

// The shared JSON form of every record: CoreJSON::encode / decode / string.

#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/JSON/Codec.h"
#include "QuarryCore/JSON/JSONParser.h"

namespace quarry::CoreJSON {

// The value's JSON text (sorted keys, pretty-printed). Throws json::EncodeError.
template <class T> std::string encode(const T& value) {
    std::string out;
    json::Writer writer(out);
    json::encodeValue(writer, value);
    return out;
}

// The value's JSON text, or "{}" when it has no JSON form. Never throws.
template <class T> std::string string(const T& value) noexcept {
    try {
        return encode(value);
    } catch (...) {
        return "{}";
    }
}

// The value as a JSON tree (for callers that embed it in a larger document).
template <class T> boost::json::value toValue(const T& value) {
    json::ValueBuilder builder;
    json::encodeValue(builder, value);
    return builder.take();
}

template <class T> T fromValue(const boost::json::value& v) {
    T out{};
    json::decodeValue(v, out, nullptr);
    return out;
}

// Reads a value from JSON text. Throws json::DecodeError.
template <class T> T decode(std::string_view text) {
    return fromValue<T>(json::parse(text));
}

// Reads a record from text read in pieces. Each member that is a map keyed by strings is decoded
// entry by entry as the text arrives, so neither the whole text nor its whole tree is held at
// once; only a text that does not decode is read again whole, to meet the error decode() meets.
// The same record, or the same error, as decode(). Throws json::DecodeError.
template <class T> T decodeStreamed(const json::TextSource& source) {
    static_assert(json::DescribedRecord<T> && !json::HasCustomDecode<T> && !json::HasAfterDecode<T>,
                  "only a record decoded member by member can be streamed");
    using L = json::StringMapMembers<T>;
    static constexpr auto keys = json::stringMapMemberKeys<T>();
    static_assert(keys.size() <= 64, "at most 64 members are streamed");
    T out{};
    json::StreamedMembers members;
    members.keys = keys;
    if constexpr (keys.size() > 0) {
        members.entry = [&](std::size_t member, std::string& key, const boost::json::value& v) {
            boost::mp11::mp_with_index<keys.size()>(member, [&](auto I) {
                const json::PathFrame frame{nullptr, keys[I]};
                json::decodeMapEntry(out.*boost::mp11::mp_at_c<L, I>::pointer, key, v, &frame);
            });
        };
        members.clear = [&](std::size_t member) {
            boost::mp11::mp_with_index<keys.size()>(
                member, [&](auto I) { (out.*boost::mp11::mp_at_c<L, I>::pointer).clear(); });
        };
        boost::mp11::mp_for_each<boost::mp11::mp_iota_c<keys.size()>>([&](auto I) {
            using M = std::remove_cvref_t<decltype(out.*boost::mp11::mp_at_c<L, I>::pointer)>;
            if constexpr (json::decodesToPlainData<typename M::mapped_type>())
                members.plainEntries |= std::uint64_t{1} << I;
        });
    }
    json::StreamedParse parsed = json::parseStreamed(source, members);
    if (!parsed.complete) {
        // Only the whole tree tells which error the plain decode meets first.
        out = T{};
        return decode<T>(json::readText(source));
    }
    json::decodeMembers(&parsed.rest, out, nullptr, [&](std::string_view key) {
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return (parsed.streamed >> i & 1) != 0;
        return false;
    });
    return out;
}

template <class T> std::optional<T> tryDecode(std::string_view text) noexcept {
    try {
        return decode<T>(text);
    } catch (...) {
        return std::nullopt;
    }
}

// Writes a free-form tree in the shared form (keys sorted). Throws json::EncodeError.
std::string write(const boost::json::value& value);

} // namespace quarry::CoreJSON
