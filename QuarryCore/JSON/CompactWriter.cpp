#include "QuarryCore/JSON/CompactWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include <boost/json/serialize.hpp>

#include "QuarryCore/JSON/JSONError.h"
#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryCore/JSON/TreeWriting.h"
#include "QuarryCore/Text/Text.h"

namespace quarry::json {

namespace {

// 0: copied as is; otherwise the letter after the backslash ('u' for \u00xx).
constexpr std::array<char, 256> serializerEscapes = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 'u';
    t['"'] = '"';
    t['\\'] = '\\';
    t['\b'] = 'b';
    t['\t'] = 't';
    t['\n'] = 'n';
    t['\f'] = 'f';
    t['\r'] = 'r';
    return t;
}();

} // namespace

void appendCompactQuoted(std::string& out, std::string_view s) {
    CompactWriter(out).quoted(s);
}

void CompactWriter::grow(std::size_t n) {
    out_.resize(std::max(out_.size() * 2, size_ + n + 256));
}

void CompactWriter::put(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    size_ += s.size();
}

namespace {

// Whether none of the eight bytes needs a second look: all printable ASCII but '"' and '\\'.
bool plainWord(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto hasZeroByte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    const std::uint64_t belowSpace = (w - ones * 0x20) & ~w & highs;
    return ((w & highs) | belowSpace | hasZeroByte(w ^ (ones * '"')) |
            hasZeroByte(w ^ (ones * '\\'))) == 0;
}

} // namespace

bool CompactWriter::quoted(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    const char* in = s.data();
    const std::size_t n = s.size();
    unsigned char seen = 0;
    // Eight bytes more than the text needs, for the whole words copied below.
    char* p = room(n + 2 + 8);
    *p++ = '"';
    // Bytes `i` to `end` one by one, escaping as it goes.
    auto byBytes = [&](std::size_t i, std::size_t end) {
        for (; i < end; ++i) {
            const auto c = static_cast<unsigned char>(in[i]);
            seen |= c;
            const char e = serializerEscapes[c];
            if (e == 0) {
                *p++ = static_cast<char>(c);
                continue;
            }
            // Room for the escape, the rest of the text, the closing quote and a word.
            size_ = static_cast<std::size_t>(p - out_.data());
            p = room(6 + (n - i - 1) + 1 + 8);
            *p++ = '\\';
            if (e == 'u') {
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = hex[c >> 4];
                *p++ = hex[c & 15];
            } else {
                *p++ = e;
            }
        }
    };
    std::size_t i = 0;
    // Eight plain bytes at a time; a word with anything else goes byte by byte.
    for (std::uint64_t word; n - i >= 8; i += 8) {
        std::memcpy(&word, in + i, 8);
        if (plainWord(word)) {
            std::memcpy(p, &word, 8);
            p += 8;
        } else {
            byBytes(i, i + 8);
        }
    }
    // The last few: as the text's last eight bytes, which overlap bytes already copied.
    std::uint64_t last;
    if (i < n && n >= 8 && (std::memcpy(&last, in + n - 8, 8), plainWord(last))) {
        std::memcpy(p - 8 + (n - i), &last, 8);
        p += n - i;
    } else {
        byBytes(i, n);
    }
    *p++ = '"';
    size_ = static_cast<std::size_t>(p - out_.data());
    return (seen & 0x80) != 0;
}

void CompactWriter::text(std::string_view s) {
    // Writer refuses text its reader would refuse; ASCII needs no further look.
    if (quoted(s) && !Text::isValidUTF8(s))
        throw EncodeError("text that is not valid UTF-8 has no JSON form");
}

void CompactWriter::beforeValue() {
    if (comma_) put(',');
    comma_ = true;
}

void CompactWriter::open(char bracket) {
    beforeValue();
    put(bracket);
    comma_ = false;
    // The parser takes at most this many levels; Writer's text would have been refused.
    if (++depth_ > maxParseDepth) unreadable_ = true;
}

void CompactWriter::close(char bracket) {
    put(bracket);
    --depth_;
    comma_ = true;
}

void CompactWriter::beginObject() {
    open('{');
}

void CompactWriter::endObject() {
    close('}');
}

void CompactWriter::beginArray() {
    open('[');
}

void CompactWriter::endArray() {
    close(']');
}

void CompactWriter::key(std::string_view k) {
    if (comma_) put(',');
    text(k);
    put(':');
    comma_ = false;
}

void CompactWriter::string(std::string_view s) {
    beforeValue();
    text(s);
}

void CompactWriter::integer(std::int64_t v) {
    beforeValue();
    char* p = room(24);
    size_ += static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - p);
}

void CompactWriter::unsignedInteger(std::uint64_t v) {
    beforeValue();
    char* p = room(24);
    size_ += static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - p);
}

void CompactWriter::number(double v) {
    if (!std::isfinite(v)) throw EncodeError("a non-finite number has no JSON form");
    // Writer's shortest digits read back as the serializer sees them: an integral value such
    // as 2 or -0 becomes an integer, anything else a double.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    numberText(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void CompactWriter::numberText(std::string_view text) {
    beforeValue();
    try {
        auto value = parse(text);
        if (value.is_number()) {
            put(boost::json::serialize(value));
            return;
        }
    } catch (const DecodeError&) {
    }
    unreadable_ = true;
}

void CompactWriter::boolean(bool v) {
    beforeValue();
    put(v ? std::string_view("true") : std::string_view("false"));
}

void CompactWriter::null() {
    beforeValue();
    put(std::string_view("null"));
}

void CompactWriter::value(const boost::json::value& v) {
    writeTree(*this, v);
}

} // namespace quarry::json
