/*
 * Converts a run's posts to and from a tagged object, with one template behind the three encode
 * overloads. The tag is a constant when written, and a reader accepts no other value.
 */
#include "QuarryCore/Run/RunResult.h"

#include <boost/json.hpp>

#include "QuarryCore/JSON/Codec.h"
#include "QuarryCore/JSON/CompactWriter.h"

namespace quarry {

namespace {

template <class Sink> void encodeResult(Sink& sink, const RunResult& value) {
    sink.beginObject();
    sink.key("search");
    // Written without a condition, so a result with no posts still carries its tag.
    json::encodeValue(sink, value.search);
    sink.key("type");
    sink.string("search");
    sink.endObject();
}

} // namespace

void RunResult::qyEncodeJSON(json::Writer& sink, const RunResult& value) {
    encodeResult(sink, value);
}

void RunResult::qyEncodeJSON(json::ValueBuilder& sink, const RunResult& value) {
    encodeResult(sink, value);
}

void RunResult::qyEncodeJSON(json::CompactWriter& sink, const RunResult& value) {
    encodeResult(sink, value);
}

RunResult RunResult::qyDecodeJSON(const boost::json::value& value, const json::PathFrame* path) {
    const auto* obj = value.if_object();
    if (!obj) json::fail(path, std::string("expected an object, found ") + json::kindName(value));
    std::string type;
    json::decodeMember(*obj, "type", type, path);
    // Checked before the posts are decoded, so a result of another kind fails at its tag and not
    // on the shape of its contents.
    if (type != "search") {
        json::PathFrame frame{path, "type"};
        json::fail(&frame, "unknown result type \"" + type + "\"");
    }
    RunResult out;
    json::decodeMember(*obj, "search", out.search, path);
    return out;
}

} // namespace quarry
