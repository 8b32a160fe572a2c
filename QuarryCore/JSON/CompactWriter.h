#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace quarry::json {

// Takes the calls of Writer and writes, in one pass, the text that parsing Writer's output and
// serializing the tree with Boost.JSON gives: no white space, "/" unescaped, doubles in the
// serializer's form, free-form objects with their keys sorted as Writer sorts them. Throws
// EncodeError where Writer does (invalid UTF-8, non-finite doubles). It writes into room it
// makes at the end of `out` ahead of need, and cuts `out` to what it wrote when it goes: the
// text is complete once the writer is gone.
class CompactWriter {
public:
    explicit CompactWriter(std::string& out) : out_(out), size_(out.size()) {}
    ~CompactWriter() { out_.resize(size_); }
    CompactWriter(const CompactWriter&) = delete;
    CompactWriter& operator=(const CompactWriter&) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view k);

    void string(std::string_view s);
    void integer(std::int64_t v);
    void unsignedInteger(std::uint64_t v);
    void number(double v);
    void numberText(std::string_view text);
    void boolean(bool v);
    void null();
    void value(const boost::json::value& v);

    // The text written so far; `handOn` gives it to `take` and goes on as if none of it had
    // been written, so that a long text can leave in pieces (the next piece overwrites it).
    std::size_t writtenSize() const { return size_; }
    template <class F> void handOn(F&& take) {
        take(std::string_view(out_.data(), size_));
        size_ = 0;
    }

    // Whether the parse would have refused Writer's text (nesting deeper than it takes, or a
    // number text that is not one), so that the text has no tree to serialize.
    bool unreadable() const { return unreadable_; }

    // Appends `s` quoted, as the serializer writes it, without checking its UTF-8; true when
    // it holds a byte beyond ASCII.
    bool quoted(std::string_view s);

private:
    // The place of the next `n` bytes, which the caller fills and then counts into `size_`.
    char* room(std::size_t n) {
        if (size_ + n > out_.size()) grow(n);
        return out_.data() + size_;
    }
    void grow(std::size_t n);
    void put(char c) {
        *room(1) = c;
        ++size_;
    }
    void put(std::string_view s);
    void beforeValue();
    void open(char bracket);
    void close(char bracket);
    // Quotes `s` after checking that it is UTF-8.
    void text(std::string_view s);

    std::string& out_;
    // The end of what is written; `out_` may hold room beyond it.
    std::size_t size_;
    std::size_t depth_ = 0;
    bool comma_ = false;
    bool unreadable_ = false;
};

// Appends `s` as the serializer writes a string: '"', '\\' and control characters escaped
// (\b \t \n \f \r, else \u00xx), every other byte as it is, with no check of its UTF-8.
void appendCompactQuoted(std::string& out, std::string_view s);

} // namespace quarry::json
