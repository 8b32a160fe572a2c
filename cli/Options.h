#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarry {

// The parsed words of one command: positionals in order, option values and flags. Keys are
// never normalised; an option a handler does not read is ignored.
struct Options {
    std::vector<std::string> positionals;
    std::map<std::string, std::string, std::less<>> values;
    std::set<std::string, std::less<>> flags;
    // The options given a value more than once ("--limit 5 --limit 6"), in hyphenated form;
    // only the last value is kept, so the command line refuses such words.
    std::vector<std::string> repeated;

    Options() = default;
    explicit Options(const std::vector<std::string>& words);

    /// The names that never take a value, whatever word follows them.
    static const std::set<std::string, std::less<>>& booleanFlags();

    /// The list options that may be given more than once: their values are joined with ",".
    static const std::set<std::string, std::less<>>& repeatable();

    /// The value stored for `key`; absent for a flag or a missing option.
    std::optional<std::string> value(std::string_view key) const;
    /// The value of the first of `keys` that has one (a hyphenated name, then its camel case).
    std::optional<std::string> value(std::initializer_list<std::string_view> keys) const;
    /// The value cut at ",", pieces trimmed, empty pieces dropped; empty when absent.
    std::vector<std::string> listValue(std::string_view key) const;
    bool flag(std::string_view key) const { return flags.find(key) != flags.end(); }
    /// JSON output is on exactly when the flag "json" was given.
    bool json() const { return flag("json"); }
    /// The first positional word, else the value of `key`.
    std::optional<std::string> positionalOr(std::string_view key) const;
};

} // namespace quarry
