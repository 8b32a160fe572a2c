#pragma once

#include <boost/json/value.hpp>

#include "QuarryCore/JSON/Codec.h"

namespace quarry {

// The payload of tools that have none: written as {}, read from any JSON value.
struct AgentEmptyData {
    bool operator==(const AgentEmptyData&) const { return true; }

    template <class Sink> static void qyEncodeJSON(Sink& sink, const AgentEmptyData&) {
        sink.beginObject();
        sink.endObject();
    }
    static AgentEmptyData qyDecodeJSON(const boost::json::value&, const json::PathFrame*) {
        return {};
    }
};

} // namespace quarry
