/*
 * Converts run parameters to and from an object whose "type" names the variant. One template
 * serves all three sinks, so they agree on keys and key order. Decoding reads the tag first and
 * lets it decide whether "search" is looked at.
 */
#include "QuarryCore/Run/RunParams.h"

#include <boost/json.hpp>

#include "QuarryCore/JSON/Codec.h"
#include "QuarryCore/JSON/CompactWriter.h"

namespace quarry {

namespace {

template <class Sink> void encodeParams(Sink& sink, const RunParams& value) {
    sink.beginObject();
    // The optional alone picks the tag, so a present but blank set of parameters is still written
    // as "search".
    if (value.search) {
        sink.key("search");
        json::encodeValue(sink, *value.search);
        sink.key("type");
        sink.string("search");
    } else {
        sink.key("type");
        sink.string("empty");
    }
    sink.endObject();
}

} // namespace

void RunParams::qyEncodeJSON(json::Writer& sink, const RunParams& value) {
    encodeParams(sink, value);
}

void RunParams::qyEncodeJSON(json::ValueBuilder& sink, const RunParams& value) {
    encodeParams(sink, value);
}

void RunParams::qyEncodeJSON(json::CompactWriter& sink, const RunParams& value) {
    encodeParams(sink, value);
}

RunParams RunParams::qyDecodeJSON(const boost::json::value& value, const json::PathFrame* path) {
    const auto* obj = value.if_object();
    if (!obj) json::fail(path, std::string("expected an object, found ") + json::kindName(value));
    std::string type;
    json::decodeMember(*obj, "type", type, path);
    // Returns before "search" is read, so such a key beside the "empty" tag is ignored.
    if (type == "empty") return RunParams::empty();
    if (type != "search") {
        json::PathFrame frame{path, "type"};
        json::fail(&frame, "unknown value \"" + type + "\"");
    }
    SearchRunParams params;
    json::decodeMember(*obj, "search", params, path);
    return RunParams::searchParams(std::move(params));
}

} // namespace quarry
