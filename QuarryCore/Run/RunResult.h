#pragma once

#include <vector>

#include <boost/json/fwd.hpp>

#include "QuarryCore/Post/XPost.h"

namespace quarry {

namespace json {
struct PathFrame;
class Writer;
class ValueBuilder;
class CompactWriter;
} // namespace json

// The result of a run: a tagged value, written as {"type": "search", "search": [...]}. Search is
// its only kind so far.
struct RunResult {
    // The posts in the order the search returned them.
    std::vector<XPost> search;

    static void qyEncodeJSON(json::Writer& sink, const RunResult& value);
    static void qyEncodeJSON(json::ValueBuilder& sink, const RunResult& value);
    static void qyEncodeJSON(json::CompactWriter& sink, const RunResult& value);
    static RunResult qyDecodeJSON(const boost::json::value& value, const json::PathFrame* path);

    bool operator==(const RunResult&) const = default;
};

} // namespace quarry
