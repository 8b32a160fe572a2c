#include "QuarryCore/JSON/JSONWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <boost/json.hpp>

#include "QuarryCore/JSON/JSONError.h"
#include "QuarryCore/JSON/TreeWriting.h"
#include "QuarryCore/Text/Text.h"

namespace quarry::json {

namespace {

// 0: copy as is; otherwise the character after the backslash ('u' for \u00XX).
constexpr std::array<char, 256> escapeTable = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 'u';
    t['"'] = '"';
    t['\\'] = '\\';
    t['/'] = '/';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    t['\b'] = 'b';
    t['\f'] = 'f';
    return t;
}();

// The reader refuses invalid UTF-8, so text written with it could never be read back.
void requireUTF8(std::string_view s) {
    if (!Text::isValidUTF8(s)) throw EncodeError("text that is not valid UTF-8 has no JSON form");
}

} // namespace

void appendQuoted(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    requireUTF8(s);
    out.push_back('"');
    const char* p = s.data();
    const char* end = p + s.size();
    const char* run = p;
    for (; p != end; ++p) {
        char e = escapeTable[static_cast<unsigned char>(*p)];
        if (e == 0) continue;
        out.append(run, p);
        if (e == 'u') {
            unsigned char c = static_cast<unsigned char>(*p);
            char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(u, 6);
        } else {
            char two[2] = {'\\', e};
            out.append(two, 2);
        }
        run = p + 1;
    }
    out.append(run, end);
    out.push_back('"');
}

void Writer::newline() {
    static const std::string spaces = "\n" + std::string(512, ' ');
    std::size_t n = stack_.size() * 2;
    if (n + 1 <= spaces.size()) {
        out_.append(spaces.data(), n + 1);
    } else {
        out_.push_back('\n');
        out_.append(n, ' ');
    }
}

void Writer::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!stack_.empty()) {
        Level& level = stack_.back();
        if (level.count++ > 0) out_.push_back(',');
        newline();
    }
}

void Writer::beginObject() {
    beforeValue();
    out_.push_back('{');
    stack_.push_back({false, 0});
}

void Writer::close(char bracket) {
    bool any = stack_.back().count > 0;
    stack_.pop_back();
    if (any) newline();
    out_.push_back(bracket);
}

void Writer::endObject() {
    close('}');
}

void Writer::beginArray() {
    beforeValue();
    out_.push_back('[');
    stack_.push_back({true, 0});
}

void Writer::endArray() {
    close(']');
}

void Writer::key(std::string_view k) {
    Level& level = stack_.back();
    if (level.count++ > 0) out_.push_back(',');
    newline();
    appendQuoted(out_, k);
    out_.append(keySeparator_);
    afterKey_ = true;
}

void Writer::string(std::string_view s) {
    beforeValue();
    appendQuoted(out_, s);
}

void Writer::integer(std::int64_t v) {
    beforeValue();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::unsignedInteger(std::uint64_t v) {
    beforeValue();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::number(double v) {
    if (!std::isfinite(v)) throw EncodeError("a non-finite number has no JSON form");
    beforeValue();
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::numberText(std::string_view text) {
    beforeValue();
    out_.append(text);
}

void Writer::boolean(bool v) {
    beforeValue();
    out_.append(v ? "true" : "false");
}

void Writer::null() {
    beforeValue();
    out_.append("null");
}

void Writer::value(const boost::json::value& v) {
    writeTree(*this, v);
}

void ValueBuilder::number(double v) {
    if (!std::isfinite(v)) throw EncodeError("a non-finite number has no JSON form");
    put(boost::json::value(v));
}

void ValueBuilder::beginObject() {
    stack_.emplace_back(boost::json::object());
}
void ValueBuilder::beginArray() {
    stack_.emplace_back(boost::json::array());
}

void ValueBuilder::endObject() {
    boost::json::value done = std::move(stack_.back());
    stack_.pop_back();
    put(std::move(done));
}

void ValueBuilder::endArray() {
    endObject();
}

void ValueBuilder::key(std::string_view k) {
    requireUTF8(k);
    keys_.emplace_back(k);
}

void ValueBuilder::string(std::string_view s) {
    requireUTF8(s);
    put(boost::json::value(s));
}

void ValueBuilder::put(boost::json::value v) {
    if (stack_.empty()) {
        result_ = std::move(v);
    } else if (stack_.back().is_array()) {
        stack_.back().get_array().push_back(std::move(v));
    } else {
        stack_.back().get_object().insert_or_assign(keys_.back(), std::move(v));
        keys_.pop_back();
    }
}

boost::json::value ValueBuilder::take() {
    return std::move(result_);
}

} // namespace quarry::json
