#pragma once

#include <optional>

#include <boost/json/fwd.hpp>

#include "QuarryCore/Run/SearchRunParams.h"

namespace quarry {

namespace json {
struct PathFrame;
class Writer;
class ValueBuilder;
class CompactWriter;
} // namespace json

// What a run is asked to do: a tagged value, either `search` with its parameters or `empty`.
// Written {"type": "search", "search": {...}} or {"type": "empty"}.
struct RunParams {
    // Present for the `search` variant; absent for `empty`.
    std::optional<SearchRunParams> search;

    static RunParams searchParams(SearchRunParams params) { return RunParams{std::move(params)}; }
    static RunParams empty() { return RunParams{}; }
    bool isEmpty() const { return !search.has_value(); }

    static void qyEncodeJSON(json::Writer& sink, const RunParams& value);
    static void qyEncodeJSON(json::ValueBuilder& sink, const RunParams& value);
    static void qyEncodeJSON(json::CompactWriter& sink, const RunParams& value);
    static RunParams qyDecodeJSON(const boost::json::value& value, const json::PathFrame* path);

    bool operator==(const RunParams&) const = default;
};

} // namespace quarry
