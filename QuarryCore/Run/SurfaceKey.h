#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/fwd.hpp>

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

namespace json {
struct PathFrame;
}

// The three kinds into which every surface key falls. The third is written in the plural while
// its key prefix is the singular "monitor:".
QY_ENUM(SurfaceKind, (home, "home"), (search, "search"), (monitors, "monitors"))

// The text that names a refresh surface: "home", "search:" and a query, "monitor:" and a monitor
// id. Any text is a key; one of an unknown form counts as a search. Written in JSON as a bare
// string.
struct SurfaceKey {
    std::string rawValue;

    static SurfaceKey home() { return {"home"}; }
    static SurfaceKey search(std::string_view query) { return {"search:" + std::string(query)}; }
    static SurfaceKey monitor(std::string_view monitorId) {
        return {"monitor:" + std::string(monitorId)};
    }

    // By the exact, case-sensitive prefix of the text as stored.
    SurfaceKind kind() const;
    const std::string& description() const { return rawValue; }

    // The query a search run takes from the key alone: the text after "search:", trimmed, or
    // the whole key when nothing is left (or when it has no such prefix).
    std::string searchQuery() const;

    // A caller's text read as a surface: trimmed, exactly "home", or "search:" followed by more.
    // None means the text names a job instead.
    static std::optional<SurfaceKey> fromCallerText(std::string_view text);

    template <class Sink> static void qyEncodeJSON(Sink& sink, const SurfaceKey& value) {
        sink.string(value.rawValue);
    }
    static SurfaceKey qyDecodeJSON(const boost::json::value& value, const json::PathFrame* path);

    auto operator<=>(const SurfaceKey&) const = default;
    bool operator==(const SurfaceKey&) const = default;
};

} // namespace quarry
