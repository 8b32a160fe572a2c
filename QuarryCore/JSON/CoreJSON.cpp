/*
 * Turns a chain of path frames into the location text that decode errors carry, names value kinds
 * in words for such messages, and writes free-form trees through Writer.
 */
#include "QuarryCore/JSON/CoreJSON.h"

#include <boost/json.hpp>

namespace quarry {

namespace json {

std::string pathText(const PathFrame* frame) {
    std::vector<const PathFrame*> frames;
    // Frames link from the innermost outwards, so they are collected first and then read
    // backwards: key "items", index 2, key "id" gives "items[2].id".
    for (; frame; frame = frame->parent) frames.push_back(frame);
    std::string out;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if ((*it)->isIndex) {
            out += '[';
            out += std::to_string((*it)->index);
            out += ']';
        } else {
            if (!out.empty()) out += ".";
            out.append((*it)->key);
        }
    }
    return out;
}

// Never returns normally; with a null frame the path is empty and the message is the reason alone.
void fail(const PathFrame* frame, const std::string& reason) {
    throw DecodeError(pathText(frame), reason);
}

const char* kindName(const boost::json::value& v) {
    switch (v.kind()) {
    case boost::json::kind::null:
        return "null";
    case boost::json::kind::bool_:
        return "a boolean";
    // All three number representations share one name, so messages don't tell integers from
    // doubles.
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
        return "a number";
    case boost::json::kind::string:
        return "a string";
    case boost::json::kind::array:
        return "an array";
    case boost::json::kind::object:
        return "an object";
    }
    return "an unknown value";
}

} // namespace json

std::string CoreJSON::write(const boost::json::value& value) {
    std::string out;
    json::Writer writer(out);
    writer.value(value);
    return out;
}

} // namespace quarry
