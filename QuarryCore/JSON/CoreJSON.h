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
