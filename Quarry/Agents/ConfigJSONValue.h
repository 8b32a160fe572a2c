#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarry {

// A JSON value of another program's configuration file, read so that writing it back changes
// no value: every number keeps its source text (1.0 stays 1.0, 1e400 and integers beyond 64
// bits stay as written), and a file the reading would have to guess about is refused.
struct ConfigJSONValue {
    struct Member;
    enum class Kind { null, boolean, number, string, array, object };

    Kind kind = Kind::null;
    bool boolean = false;
    // A number's source text, or a string's decoded text.
    std::string text;
    std::vector<ConfigJSONValue> items;
    // Members in the order written; keys are unique.
    std::vector<Member> members;

    static ConfigJSONValue object();
    static ConfigJSONValue string(std::string text);

    // One complete JSON text: comments, trailing commas, invalid UTF-8, a repeated key in any
    // object and nesting deeper than the shared reader allows are refused with the reason.
    static std::variant<ConfigJSONValue, std::string> parse(std::string_view text);

    // The member, or none; only for objects.
    ConfigJSONValue* find(std::string_view key);
    // Replaces the member's value, or adds the member.
    void set(std::string key, ConfigJSONValue value);

    // The shared JSON text, keys sorted by their bytes at every level, no final line feed.
    // Throws EncodeError for a string that is not valid UTF-8.
    std::string serialized() const;
};

struct ConfigJSONValue::Member {
    std::string key;
    ConfigJSONValue value;
};

} // namespace quarry
