/*
 * Reads JSON text into an editable tree and writes the tree back. Boost's event parser drives
 * TreeHandler, which keeps the open containers on a stack and hands each finished value to its
 * parent, or to the root when no container is open. Numbers travel as text from the parser's
 * events to the writer and are never converted. A caller parses, changes members through find and
 * set, then serializes.
 */
#include "Quarry/Agents/ConfigJSONValue.h"

#include <algorithm>
#include <optional>

#include <boost/json/basic_parser_impl.hpp>

#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryCore/JSON/JSONWriter.h"

namespace quarry {

namespace {

namespace bj = boost::json;

// Builds the tree from the parser's events, keeping each number's text as it arrives.
struct TreeHandler {
    // The parser requires these four limits; the largest size_t switches them off, so only the
    // nesting depth set in parse() is bounded.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    // An open container with the key that waits for its next value; arrays leave the key empty.
    struct Frame {
        ConfigJSONValue value;
        std::string key;
    };
    std::vector<Frame> stack;
    std::optional<ConfigJSONValue> root;
    // Collects the pieces of the key, string or number being read. One buffer is enough because
    // none of these can contain another, but it has to be empty again after each.
    std::string text;
    // Set when an object repeats a key, so parse() can name it in the reason.
    std::string duplicateKey;

    void deliver(ConfigJSONValue value) {
        if (stack.empty()) {
            root = std::move(value);
            return;
        }
        Frame& top = stack.back();
        // The key was stored by on_key just before its value began, so it can be moved out here.
        if (top.value.kind == ConfigJSONValue::Kind::object)
            top.value.members.push_back({std::move(top.key), std::move(value)});
        else
            top.value.items.push_back(std::move(value));
    }
    bool scalar(ConfigJSONValue::Kind kind, std::string_view last = {}) {
        ConfigJSONValue value{kind};
        text.append(last.data(), last.size());
        value.text = std::move(text);
        // A moved-from string has no guaranteed content, so it is cleared before the next token
        // appends to it.
        text.clear();
        deliver(std::move(value));
        return true;
    }

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }
    bool on_object_begin(bj::error_code&) {
        stack.push_back({ConfigJSONValue{ConfigJSONValue::Kind::object}, {}});
        return true;
    }
    bool on_object_end(std::size_t, bj::error_code& ec) {
        ConfigJSONValue value = std::move(stack.back().value);
        // The frame is popped first so that deliver() finds the parent on top and not the object
        // that just ended.
        stack.pop_back();
        std::vector<std::string_view> keys;
        for (const auto& member : value.members) keys.push_back(member.key);
        // Sorting brings equal keys together, so one pass over neighbours finds a repeat: b, a, b
        // becomes a, b, b. The views point into value.members, so value may only be moved after
        // the check.
        std::sort(keys.begin(), keys.end());
        if (auto repeated = std::adjacent_find(keys.begin(), keys.end()); repeated != keys.end()) {
            duplicateKey = std::string(*repeated);
            ec = bj::error::syntax;
            return false;
        }
        deliver(std::move(value));
        return true;
    }
    bool on_array_begin(bj::error_code&) {
        stack.push_back({ConfigJSONValue{ConfigJSONValue::Kind::array}, {}});
        return true;
    }
    bool on_array_end(std::size_t, bj::error_code&) {
        ConfigJSONValue value = std::move(stack.back().value);
        stack.pop_back();
        deliver(std::move(value));
        return true;
    }
    bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
        text.append(s.data(), s.size());
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
        text.append(s.data(), s.size());
        stack.back().key = std::move(text);
        text.clear();
        return true;
    }
    bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
        text.append(s.data(), s.size());
        return true;
    }
    bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
        return scalar(ConfigJSONValue::Kind::string, s);
    }
    bool on_number_part(bj::string_view s, bj::error_code&) {
        text.append(s.data(), s.size());
        return true;
    }
    // The converted number is ignored in all three number events and the source text kept, so 1.0
    // is not rewritten as 1.
    bool on_int64(std::int64_t, bj::string_view s, bj::error_code&) {
        return scalar(ConfigJSONValue::Kind::number, s);
    }
    bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code&) {
        return scalar(ConfigJSONValue::Kind::number, s);
    }
    bool on_double(double, bj::string_view s, bj::error_code&) {
        return scalar(ConfigJSONValue::Kind::number, s);
    }
    bool on_bool(bool b, bj::error_code&) {
        ConfigJSONValue value{ConfigJSONValue::Kind::boolean};
        value.boolean = b;
        deliver(std::move(value));
        return true;
    }
    bool on_null(bj::error_code&) {
        deliver(ConfigJSONValue{ConfigJSONValue::Kind::null});
        return true;
    }
    // Comments stay off in the parse options; the parser's interface still asks for these two
    // handlers.
    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }
};

// Calls itself for each nested value; for a parsed tree the depth limit in parse() also bounds
// this recursion.
void write(const ConfigJSONValue& value, json::Writer& out) {
    switch (value.kind) {
    case ConfigJSONValue::Kind::null:
        out.null();
        break;
    case ConfigJSONValue::Kind::boolean:
        out.boolean(value.boolean);
        break;
    case ConfigJSONValue::Kind::number:
        out.numberText(value.text);
        break;
    case ConfigJSONValue::Kind::string:
        out.string(value.text);
        break;
    case ConfigJSONValue::Kind::array:
        out.beginArray();
        for (const auto& item : value.items) write(item, out);
        out.endArray();
        break;
    case ConfigJSONValue::Kind::object: {
        std::vector<const ConfigJSONValue::Member*> members;
        for (const auto& member : value.members) members.push_back(&member);
        // Pointers are sorted instead of members, which leaves the const tree in its own order.
        // The comparison is by bytes, so "Z" comes before "a".
        std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key < b->key; });
        out.beginObject();
        for (const auto* member : members) {
            out.key(member->key);
            write(member->value, out);
        }
        out.endObject();
        break;
    }
    }
}

} // namespace

ConfigJSONValue ConfigJSONValue::object() {
    return ConfigJSONValue{Kind::object};
}

ConfigJSONValue ConfigJSONValue::string(std::string text) {
    ConfigJSONValue value{Kind::string};
    value.text = std::move(text);
    return value;
}

std::variant<ConfigJSONValue, std::string> ConfigJSONValue::parse(std::string_view text) {
    bj::parse_options options;
    options.max_depth = json::maxParseDepth;
    bj::basic_parser<TreeHandler> parser(options);
    bj::error_code ec;
    // The false says that no more input follows, so a text that breaks off, such as {"a":, is an
    // error and not a pause.
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    // The parser stops after the first complete value: in "{} x" the x stays unread, and the text
    // is refused.
    if (!ec && used != text.size()) ec = bj::error::extra_data;
    auto& handler = parser.handler();
    // Tested before ec, because on_object_end also sets a general syntax error that would hide
    // which key was repeated.
    if (!handler.duplicateKey.empty())
        return "the key \"" + handler.duplicateKey + "\" appears twice in one object";
    if (ec || !handler.root) return "it is not valid JSON (" + ec.message() + ")";
    return std::move(*handler.root);
}

// The pointer leads into members, so adding a member may leave it dangling; use it before the next
// set() of a new key on the same object.
ConfigJSONValue* ConfigJSONValue::find(std::string_view key) {
    for (auto& member : members)
        if (member.key == key) return &member.value;
    return nullptr;
}

void ConfigJSONValue::set(std::string key, ConfigJSONValue value) {
    // Replacing in place keeps keys unique, which the parser also enforces for text it reads.
    if (auto* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    members.push_back({std::move(key), std::move(value)});
}

std::string ConfigJSONValue::serialized() const {
    std::string out;
    json::Writer writer(out);
    write(*this, writer);
    return out;
}

} // namespace quarry
