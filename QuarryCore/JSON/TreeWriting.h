/*
 * Walks a Boost.JSON value depth first and replays it as calls on the sink: one call for a scalar,
 * a begin and an end call around an array or object. Array elements keep their order, but object
 * members go out by key, so trees that differ only in member order produce the same calls. Each
 * nesting level adds a recursive call, so stack use grows with depth.
 */
#pragma once

#include <algorithm>
#include <vector>

#include <boost/json/value.hpp>

namespace quarry::json {

// Writes a free-form tree through either writer of the shared form, object members sorted by
// key as the writers put a record's.
template <class Sink> void writeTree(Sink& sink, const boost::json::value& v) {
    switch (v.kind()) {
    case boost::json::kind::null:
        sink.null();
        break;
    case boost::json::kind::bool_:
        sink.boolean(v.get_bool());
        break;
    case boost::json::kind::int64:
        sink.integer(v.get_int64());
        break;
    case boost::json::kind::uint64:
        sink.unsignedInteger(v.get_uint64());
        break;
    case boost::json::kind::double_:
        sink.number(v.get_double());
        break;
    case boost::json::kind::string:
        sink.string(v.get_string());
        break;
    case boost::json::kind::array:
        sink.beginArray();
        for (const auto& e : v.get_array()) writeTree(sink, e);
        sink.endArray();
        break;
    case boost::json::kind::object: {
        const auto& obj = v.get_object();
        // Sorting pointers leaves the const tree untouched and copies no subtree.
        std::vector<const boost::json::key_value_pair*> members;
        members.reserve(obj.size());
        for (const auto& kv : obj) members.push_back(&kv);
        // Keys compare by char value, so "B" precedes "a" and "10" precedes "9".
        std::sort(members.begin(), members.end(),
                  [](auto* a, auto* b) { return a->key() < b->key(); });
        sink.beginObject();
        for (auto* kv : members) {
            sink.key(kv->key());
            writeTree(sink, kv->value());
        }
        sink.endObject();
        break;
    }
    }
}

} // namespace quarry::json
