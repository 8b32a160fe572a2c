/*
 * Converts the variant-backed JSON value to and from Boost.JSON and builds it from literals.
 * Decoding and jsonObject both recurse through arrays and objects, one call per nested value, so
 * depth of nesting costs stack. Objects end up in a std::map, so their members are iterated in key
 * order and not in the order of the source text.
 */
#include "QuarryCore/Agent/AgentJSONValue.h"

#include <stdexcept>

namespace quarry {

namespace {

// Encodes one code point as one to four bytes, the lead byte holding the top bits and each
// following byte six more. U+00E9 takes the second branch and gives C3 A9. It checks no range
// itself; the constructor below does.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

// The text is encoded in the initialiser before the range check runs; for a surrogate or a value
// above 0x10FFFF the throw then abandons the half-built object, so no bad text escapes.
AgentJSONValue::AgentJSONValue(char32_t scalar) : value_(std::in_place_index<0>, utf8(scalar)) {
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
        throw std::invalid_argument("not a Unicode scalar value");
}

AgentJSONValue
AgentJSONValue::object(std::initializer_list<std::pair<std::string, AgentJSONValue>> members) {
    Object out;
    // emplace leaves an existing key alone and reports false, which is how a repeat is noticed.
    for (const auto& [key, member] : members)
        if (!out.emplace(key, member).second)
            throw std::invalid_argument("repeated key \"" + key + "\" in a JSON object literal");
    return AgentJSONValue(std::move(out));
}

AgentJSONValue AgentJSONValue::array(std::initializer_list<AgentJSONValue> elements) {
    return AgentJSONValue(Array(elements));
}

boost::json::value AgentJSONValue::jsonObject() const {
    switch (kind()) {
    case Kind::string:
        return boost::json::value(*ifString());
    case Kind::integer:
        return boost::json::value(*ifInteger());
    case Kind::floating:
        return boost::json::value(*ifDouble());
    case Kind::boolean:
        return boost::json::value(*ifBool());
    case Kind::object: {
        boost::json::object out;
        for (const auto& [key, member] : *ifObject()) out[key] = member.jsonObject();
        return out;
    }
    case Kind::array: {
        boost::json::array out;
        out.reserve(ifArray()->size());
        for (const auto& element : *ifArray()) out.push_back(element.jsonObject());
        return out;
    }
    // Leaves the switch for the shared return, where nullptr becomes a JSON null.
    case Kind::null:
        break;
    }
    return nullptr;
}

// The readings are tried in a fixed order (null, bool, integer, double, string, array,
// object), so booleans never become numbers and strings never become numbers.
AgentJSONValue AgentJSONValue::qyDecodeJSON(const boost::json::value& v,
                                            const json::PathFrame* path) {
    if (v.is_null()) return {};
    if (v.is_bool()) return AgentJSONValue(v.get_bool());
    if (v.is_int64()) return AgentJSONValue(v.get_int64());
    // Beyond the 64-bit signed range the nearest double is kept.
    if (v.is_uint64()) return AgentJSONValue(static_cast<double>(v.get_uint64()));
    if (v.is_double()) return AgentJSONValue(v.get_double());
    if (v.is_string()) return AgentJSONValue(std::string_view(v.get_string()));
    if (const auto* elements = v.if_array()) {
        Array out;
        out.reserve(elements->size());
        std::size_t i = 0;
        for (const auto& element : *elements) {
            // The frame sits on the stack and points to the caller's frame, so the path chain is
            // valid only while the nested call runs.
            json::PathFrame frame{path, {}, i++, true};
            out.push_back(qyDecodeJSON(element, &frame));
        }
        return AgentJSONValue(std::move(out));
    }
    // The other kinds have returned by now. The pointer is dereferenced below, so the code relies
    // on fail not returning.
    const auto* members = v.if_object();
    if (!members)
        json::fail(path, std::string("expected a JSON value, found ") + json::kindName(v));
    Object out;
    for (const auto& kv : *members) {
        json::PathFrame frame{path, std::string_view(kv.key().data(), kv.key().size())};
        // Assigns where object() would throw on a repeat; a Boost.JSON object already holds each
        // key once.
        out.insert_or_assign(std::string(kv.key()), qyDecodeJSON(kv.value(), &frame));
    }
    return AgentJSONValue(std::move(out));
}

} // namespace quarry
