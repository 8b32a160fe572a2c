#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace quarry::json {

// The one writer of the shared JSON text: pretty-printed with two-space indents, "key": value,
// "/" escaped, non-ASCII kept as UTF-8, invalid UTF-8 and non-finite doubles refused
// (EncodeError). Callers give object keys in sorted order; `value()` sorts the keys of a
// free-form tree itself.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    // The same layout with another text between each key and its value (" : " for files whose
    // layout is fixed with a blank on both sides of the colon).
    Writer(std::string& out, std::string_view keySeparator)
        : out_(out), keySeparator_(keySeparator) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view k);

    void string(std::string_view s);
    void integer(std::int64_t v);
    void unsignedInteger(std::uint64_t v);
    void number(double v);
    // A number already in JSON form, written as given: a document's own text, so that a
    // rewrite of someone else's file changes none of its digits. The caller has read it as JSON.
    void numberText(std::string_view text);
    void boolean(bool v);
    void null();
    void value(const boost::json::value& v);

private:
    void beforeValue();
    void newline();
    void close(char bracket);

    std::string& out_;
    std::string keySeparator_ = ": ";
    struct Level {
        bool array;
        std::size_t count;
    };
    std::vector<Level> stack_;
    bool afterKey_ = false;
};

// Appends `s` as a JSON string literal with the shared escaping rules; throws EncodeError when
// `s` is not valid UTF-8.
void appendQuoted(std::string& out, std::string_view s);

// Builds a boost::json::value with the same calls as Writer, for callers that need a tree.
class ValueBuilder {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view k);

    void string(std::string_view s);
    void integer(std::int64_t v) { put(boost::json::value(v)); }
    void unsignedInteger(std::uint64_t v) { put(boost::json::value(v)); }
    void number(double v);
    void boolean(bool v) { put(boost::json::value(v)); }
    void null() { put(boost::json::value(nullptr)); }
    void value(const boost::json::value& v) { put(v); }

    boost::json::value take();

private:
    void put(boost::json::value v);
    std::vector<boost::json::value> stack_;
    std::vector<std::string> keys_;
    boost::json::value result_;
};

} // namespace quarry::json
