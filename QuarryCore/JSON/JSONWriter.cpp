#include "QuarryCore/JSON/JSONWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// The high bit of the first of the eight bytes (in memory order) that is escaped, a control
// character, '"', '\\' or '/', and maybe of some after it; zero when none is.
std::uint64_t escapedBytes(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto zeroBytes = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    const std::uint64_t belowSpace = (w - ones * 0x20) & ~w & highs;
    return belowSpace | zeroBytes(w ^ (ones * '"')) | zeroBytes(w ^ (ones * '\\')) |
           zeroBytes(w ^ (ones * '/'));
}

// Writes the escaped bytes of [p, end) from `o` on, which has room for six bytes each (the
// longest escape, \u00XX); gives the end of what it wrote.
char* escapedInto(char* o, const char* p, const char* end) {
    static constexpr char hex[] = "0123456789abcdef";
    static_assert(std::endian::native == std::endian::little);
    while (p != end) {
        std::size_t plain = 0;
        if (end - p >= 8) {
            // Eight bytes are copied at once up to the first that needs an escape; the room
            // left is at least six bytes for each of the eight.
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            std::memcpy(o, p, 8);
            const std::uint64_t escaped = escapedBytes(word);
            plain = escaped ? static_cast<std::size_t>(std::countr_zero(escaped)) / 8 : 8;
            o += plain;
            p += plain;
            if (plain == 8) continue;
        }
        const auto c = static_cast<unsigned char>(*p++);
        const char e = escapeTable[c];
        if (e == 0) {
            *o++ = static_cast<char>(c);
            continue;
        }
        *o++ = '\\';
        *o++ = e;
        if (e == 'u') {
            *o++ = '0';
            *o++ = '0';
            *o++ = hex[c >> 4];
            *o++ = hex[c & 15];
        }
    }
    return o;
}

} // namespace

void appendQuoted(std::string& out, std::string_view s) {
    requireUTF8(s);
    // Escaped a piece at a time on the stack, whose room is not cleared first as a string's
    // is; a short text goes into `out` in one append, quotes included.
    constexpr std::size_t piece = 512;
    char room[6 * piece + 2];
    char* o = room;
    *o++ = '"';
    for (const char *p = s.data(), *end = p + s.size();;) {
        const std::size_t n = std::min<std::size_t>(piece, static_cast<std::size_t>(end - p));
        o = escapedInto(o, p, p + n);
        p += n;
        if (p == end) break;
        out.append(room, static_cast<std::size_t>(o - room));
        o = room;
    }
    *o++ = '"';
    out.append(room, static_cast<std::size_t>(o - room));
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
