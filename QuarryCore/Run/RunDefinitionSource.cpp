/*
 * Converts a run's search source to and from its nested JSON object. The three encode overloads
 * hand their sink to one template, so the written shape is set in a single place. Decoding walks
 * the same two levels and reports a mismatch through json::fail.
 */
#include "QuarryCore/Run/RunDefinitionSource.h"

#include <boost/json.hpp>

#include "QuarryCore/JSON/Codec.h"
#include "QuarryCore/JSON/CompactWriter.h"

namespace quarry {

namespace {

template <class Sink> void encodeSource(Sink& sink, const RunDefinitionSource& value) {
    sink.beginObject();
    sink.key("search");
    sink.beginObject();
    sink.key("query");
    sink.string(value.query);
    sink.endObject();
    sink.endObject();
}

} // namespace

void RunDefinitionSource::qyEncodeJSON(json::Writer& sink, const RunDefinitionSource& value) {
    encodeSource(sink, value);
}

void RunDefinitionSource::qyEncodeJSON(json::ValueBuilder& sink, const RunDefinitionSource& value) {
    encodeSource(sink, value);
}

void RunDefinitionSource::qyEncodeJSON(json::CompactWriter& sink,
                                       const RunDefinitionSource& value) {
    encodeSource(sink, value);
}

RunDefinitionSource RunDefinitionSource::qyDecodeJSON(const boost::json::value& value,
                                                      const json::PathFrame* path) {
    const auto* obj = value.if_object();
    // The code below dereferences the pointer, so it relies on json::fail not returning.
    if (!obj) json::fail(path, std::string("expected an object, found ") + json::kindName(value));
    const auto* search = obj->if_contains("search");
    if (!search) json::fail(path, "Invalid number of keys found, expected one.");
    // Extends the path, so a bad inner object or query is reported under "search" rather than at
    // the outer value.
    json::PathFrame frame{path, "search"};
    const auto* inner = search->if_object();
    if (!inner)
        json::fail(&frame, std::string("expected an object, found ") + json::kindName(*search));
    RunDefinitionSource out;
    json::decodeMember(*inner, "query", out.query, &frame);
    return out;
}

} // namespace quarry
