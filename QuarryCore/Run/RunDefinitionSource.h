#pragma once

#include <string>

#include <boost/json/fwd.hpp>

namespace quarry {

namespace json {
struct PathFrame;
class Writer;
class ValueBuilder;
class CompactWriter;
} // namespace json

// What a run searches for: a tagged value whose one variant is a search query. Written
// {"search": {"query": text}}.
struct RunDefinitionSource {
    std::string query;

    static RunDefinitionSource search(std::string query) { return {std::move(query)}; }

    static void qyEncodeJSON(json::Writer& sink, const RunDefinitionSource& value);
    static void qyEncodeJSON(json::ValueBuilder& sink, const RunDefinitionSource& value);
    static void qyEncodeJSON(json::CompactWriter& sink, const RunDefinitionSource& value);
    // An object without "search" fails with "Invalid number of keys found, expected one.".
    static RunDefinitionSource qyDecodeJSON(const boost::json::value& value,
                                            const json::PathFrame* path);

    bool operator==(const RunDefinitionSource&) const = default;
};

} // namespace quarry
