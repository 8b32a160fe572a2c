#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "QuarryCore/JSON/Codec.h"

namespace quarry {

// Integer types that read as JSON integers: not bool, not characters, and no unsigned type too
// wide for a 64-bit signed integer.
template <class I>
concept JSONIntegerLiteral =
    std::integral<I> && !std::same_as<I, bool> && !std::same_as<I, char> &&
    !std::same_as<I, char8_t> && !std::same_as<I, char16_t> && !std::same_as<I, char32_t> &&
    !std::same_as<I, wchar_t> && (std::is_signed_v<I> || sizeof(I) < 8);

// A JSON value of no fixed type (suggested-call arguments, argument defaults and examples).
// Integers and doubles stay apart, and objects compare as maps.
class AgentJSONValue {
public:
    using Object = std::map<std::string, AgentJSONValue>;
    using Array = std::vector<AgentJSONValue>;

    enum class Kind { string, integer, floating, boolean, object, array, null };

    AgentJSONValue() = default; // null
    AgentJSONValue(std::nullptr_t) {}
    AgentJSONValue(std::string text) : value_(std::in_place_index<0>, std::move(text)) {}
    AgentJSONValue(std::string_view text) : value_(std::in_place_index<0>, text) {}
    // Spelled out so that a string literal never decays to a pointer and becomes a bool.
    AgentJSONValue(const char* text) : value_(std::in_place_index<0>, text) {}
    AgentJSONValue(char c) : value_(std::in_place_index<0>, 1, c) {}
    AgentJSONValue(char32_t scalar);
    template <JSONIntegerLiteral I>
    AgentJSONValue(I number) : value_(std::in_place_index<1>, static_cast<std::int64_t>(number)) {}
    AgentJSONValue(double number) : value_(std::in_place_index<2>, number) {}
    template <std::same_as<bool> B> AgentJSONValue(B flag) : value_(std::in_place_index<3>, flag) {}
    AgentJSONValue(Object members) : value_(std::in_place_index<4>, std::move(members)) {}
    AgentJSONValue(Array elements) : value_(std::in_place_index<5>, std::move(elements)) {}

    // Literal tables: object({{"k", 1}}) refuses a repeated key (std::invalid_argument).
    static AgentJSONValue
    object(std::initializer_list<std::pair<std::string, AgentJSONValue>> members);
    static AgentJSONValue array(std::initializer_list<AgentJSONValue> elements);
    static AgentJSONValue null() { return {}; }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    const std::string* ifString() const { return std::get_if<std::string>(&value_); }
    const std::int64_t* ifInteger() const { return std::get_if<std::int64_t>(&value_); }
    const double* ifDouble() const { return std::get_if<double>(&value_); }
    const bool* ifBool() const { return std::get_if<bool>(&value_); }
    const Object* ifObject() const { return std::get_if<Object>(&value_); }
    const Array* ifArray() const { return std::get_if<Array>(&value_); }

    // The plain JSON value, for tool definitions and schemas.
    boost::json::value jsonObject() const;

    // Different alternatives are never equal; doubles compare by IEEE rules.
    bool operator==(const AgentJSONValue&) const = default;

    template <class Sink> static void qyEncodeJSON(Sink& sink, const AgentJSONValue& v) {
        switch (v.kind()) {
        case Kind::string:
            sink.string(*v.ifString());
            break;
        case Kind::integer:
            sink.integer(*v.ifInteger());
            break;
        case Kind::floating:
            sink.number(*v.ifDouble());
            break;
        case Kind::boolean:
            sink.boolean(*v.ifBool());
            break;
        case Kind::object:
            sink.beginObject();
            for (const auto& [key, member] : *v.ifObject()) {
                sink.key(key);
                qyEncodeJSON(sink, member);
            }
            sink.endObject();
            break;
        case Kind::array:
            sink.beginArray();
            for (const auto& element : *v.ifArray()) qyEncodeJSON(sink, element);
            sink.endArray();
            break;
        case Kind::null:
            sink.null();
            break;
        }
    }
    static AgentJSONValue qyDecodeJSON(const boost::json::value& v, const json::PathFrame* path);

private:
    std::variant<std::string, std::int64_t, double, bool, Object, Array, std::nullptr_t> value_{
        std::in_place_index<6>, nullptr};
};

} // namespace quarry
