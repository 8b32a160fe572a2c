/*
 * Checks names against the two published patterns and weighs a tool for the size limit. Both name
 * checks pass their own rule for the later characters to one shared loop. The weight is the length
 * of the tool's input schema, counted recursively as compact JSON without building the whole text,
 * plus the length of its summary. All lengths are in bytes, so a non-ASCII character can count
 * more than once.
 */
#include "QuarryCore/Contracts/MCPGuardrails.h"

#include <cmath>
#include <stdexcept>

#include <boost/json/serialize.hpp>

#include "QuarryCore/Contracts/ToolSpec.h"
#include "QuarryCore/JSON/JSONWriter.h"

namespace quarry {

namespace MCPGuardrails {

namespace {

// Plain ASCII ranges keep the result independent of the locale, which std::islower would not, and
// accept a negative char without trouble.
bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

template <class Rest> bool matches(std::string_view name, Rest rest) {
    // The empty test comes first because front() and substr(1) need at least one character. A
    // one-letter name passes, since the loop then has nothing to refuse.
    if (name.empty() || !isLower(name.front())) return false;
    for (char c : name.substr(1))
        if (!rest(c)) return false;
    return true;
}

} // namespace

bool matchesToolName(std::string_view name) {
    return matches(name, [](char c) { return isLower(c) || isDigit(c) || c == '_'; });
}

bool matchesParamName(std::string_view name) {
    return matches(name, [](char c) { return isLower(c) || isUpper(c) || isDigit(c); });
}

} // namespace MCPGuardrails

namespace {

// The length of the value as compact JSON with the shared string escaping ("/" as "\/").
// Throws on a number that has no JSON form.
std::size_t compactLength(const boost::json::value& v) {
    switch (v.kind()) {
    case boost::json::kind::object: {
        const auto& o = v.get_object();
        // Three members need two commas, so the start value is 4; the empty object is just 2.
        std::size_t n = 2 + (o.empty() ? 0 : o.size() - 1); // braces and commas
        for (const auto& kv : o) {
            std::string key;
            json::appendQuoted(key, kv.key());
            // The quoted key already includes its quotes and escapes; the 1 is the colon. {"a":1}
            // gives 2 + 3 + 1 + 1 = 7.
            n += key.size() + 1 + compactLength(kv.value());
        }
        return n;
    }
    case boost::json::kind::array: {
        const auto& a = v.get_array();
        std::size_t n = 2 + (a.empty() ? 0 : a.size() - 1);
        for (const auto& e : a) n += compactLength(e);
        return n;
    }
    case boost::json::kind::string: {
        std::string s;
        json::appendQuoted(s, v.get_string());
        return s.size();
    }
    case boost::json::kind::double_:
        // Stops the whole count; mcpSchemaWeight catches this.
        if (!std::isfinite(v.get_double())) throw std::domain_error("non-finite number");
        return boost::json::serialize(v).size();
    default:
        // Null, booleans and integers hold no text to escape, so the library's own form has the
        // right length.
        return boost::json::serialize(v).size();
    }
}

} // namespace

std::int64_t ToolSpec::mcpSchemaWeight() const {
    std::int64_t schema = 0;
    try {
        schema = static_cast<std::int64_t>(compactLength(mcpInputSchema()));
    } catch (...) {
        // Any exception, from building the schema or from measuring it, leaves the summary as the
        // whole weight.
        schema = 0;
    }
    // The summary counts at its raw size, without quotes or escapes.
    return schema + static_cast<std::int64_t>(summary.size());
}

} // namespace quarry
