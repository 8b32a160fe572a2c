#include "QuarryCore/JSON/JSONParser.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value_stack.hpp>

#include "QuarryCore/JSON/JSONError.h"

namespace quarry::json {

namespace {

namespace bj = boost::json;

// The limits of Boost's own parser, and the number text a number's parts add up to.
struct NumberReading {
    static constexpr std::size_t max_object_size = bj::object::max_size();
    static constexpr std::size_t max_array_size = bj::array::max_size();
    static constexpr std::size_t max_key_size = bj::string::max_size();
    static constexpr std::size_t max_string_size = bj::string::max_size();

    std::string number;
    bool outOfRange = false;

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }
    bool on_number_part(bj::string_view s, bj::error_code&) {
        number.append(s.data(), s.size());
        return true;
    }
    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }

    // Re-reads the double with from_chars, which rounds correctly where Boost 1.81's fast path
    // may be one unit off. False, with ec set, when the number has no double.
    bool exactDouble(double fast, bj::string_view last, double& d, bj::error_code& ec) {
        number.append(last.data(), last.size());
        auto r = std::from_chars(number.data(), number.data() + number.size(), d);
        number.clear();
        if (r.ec == std::errc::result_out_of_range) {
            // Underflow keeps the parser's tiny value; overflow has no double at all.
            if (!std::isfinite(fast) || std::fabs(fast) > 1) {
                outOfRange = true;
                ec = bj::error::exponent_overflow;
                return false;
            }
            d = fast;
        } else if (r.ec != std::errc()) {
            ec = bj::error::syntax;
            return false;
        }
        return true;
    }
};

// Builds the tree like Boost's own parser, but with correctly rounded doubles.
struct TreeHandler : NumberReading {
    bj::value_stack st;

    bool on_object_begin(bj::error_code&) { return true; }
    bool on_object_end(std::size_t n, bj::error_code&) {
        st.push_object(n);
        return true;
    }
    bool on_array_begin(bj::error_code&) { return true; }
    bool on_array_end(std::size_t n, bj::error_code&) {
        st.push_array(n);
        return true;
    }
    bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
        st.push_chars(s);
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
        st.push_key(s);
        return true;
    }
    bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
        st.push_chars(s);
        return true;
    }
    bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
        st.push_string(s);
        return true;
    }
    bool on_int64(std::int64_t i, bj::string_view, bj::error_code&) {
        number.clear();
        st.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code&) {
        number.clear();
        st.push_uint64(u);
        return true;
    }
    bool on_double(double fast, bj::string_view s, bj::error_code& ec) {
        double d = 0;
        if (!exactDouble(fast, s, d, ec)) return false;
        st.push_double(d);
        return true;
    }
    bool on_bool(bool b, bj::error_code&) {
        st.push_bool(b);
        return true;
    }
    bool on_null(bj::error_code&) {
        st.push_null();
        return true;
    }
};

// Builds the top-level object without the streamed members in `top`, and each entry of a
// streamed member alone in `entry`, handing it over as soon as it is complete.
struct StreamHandler : NumberReading {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    explicit StreamHandler(const StreamedMembers& m)
        : members(m), reused(std::make_unique<unsigned char[]>(reusedSize)),
          arena(reused.get(), reusedSize) {
        top.reset();
    }

    const StreamedMembers& members;
    // The memory of one entry's tree at a time, when its decoder keeps no share of it: no
    // allocation for most entries, and no walk to free the tree.
    static constexpr std::size_t reusedSize = 32 * 1024;
    std::unique_ptr<unsigned char[]> reused;
    bj::monotonic_resource arena;
    bj::value_stack top;
    bj::value_stack entry;
    bj::value_stack* current = &top;
    // Containers open around the next event: 1 in the top object, 2 in one of its members.
    std::size_t depth = 0;
    // Members of the top object kept in `top`.
    std::size_t kept = 0;
    // The top-level key, or the streamed entry's key, read so far.
    std::string key;
    // Which of members.keys is being read entry by entry, if any.
    std::size_t member = none;
    bool inEntry = false;
    // A string whose first parts arrived is already placed.
    bool inString = false;
    std::uint64_t streamed = 0;
    // The entries whose last occurrence so far did not decode, by member and key.
    std::set<std::pair<std::size_t, std::string>> failedEntries;
    // The top level is not an object.
    bool failed = false;

    bool refuse(bj::error_code& ec) {
        failed = true;
        ec = bj::error::syntax;
        return false;
    }

    std::size_t streamedIndex(std::string_view k) const {
        for (std::size_t i = 0; i < members.keys.size(); ++i)
            if (members.keys[i] == k) return i;
        return none;
    }

    // Places a value that begins now, before any of its parts reach a stack.
    void beginValue(bool isObject) {
        if (depth == 1) {
            const std::size_t m = streamedIndex(key);
            if (m != none) {
                const std::uint64_t bit = std::uint64_t{1} << m;
                // A repeated key keeps its last value, so an earlier occurrence is forgotten.
                if (streamed & bit) forget(m);
                if (isObject) {
                    streamed |= bit;
                    member = m;
                    key.clear();
                    return;
                }
                streamed &= ~bit;
            }
            top.push_key(key);
            key.clear();
            ++kept;
        } else if (depth == 2 && member != none) {
            inEntry = true;
            current = &entry;
            if (members.plainEntries >> member & 1)
                entry.reset(bj::storage_ptr(&arena));
            else
                entry.reset();
        }
    }

    void forget(std::size_t m) {
        members.clear(m);
        failedEntries.erase(failedEntries.lower_bound({m, std::string()}),
                            failedEntries.lower_bound({m + 1, std::string()}));
    }

    bool endEntry() {
        // A later occurrence of a key that failed replaces the failure.
        if (!failedEntries.empty()) failedEntries.erase({member, key});
        {
            bj::value v = entry.release();
            try {
                members.entry(member, key, v);
            } catch (...) {
                failedEntries.emplace(member, key);
            }
        }
        arena.release();
        key.clear();
        inEntry = false;
        current = &top;
        return true;
    }

    // After a value that is not a container was pushed.
    bool endScalar() {
        if (inEntry && depth == 2) return endEntry();
        return true;
    }

    bool on_object_begin(bj::error_code&) {
        if (depth > 0) beginValue(true);
        ++depth;
        return true;
    }
    bool on_object_end(std::size_t n, bj::error_code&) {
        --depth;
        if (depth == 0) {
            top.push_object(kept);
            return true;
        }
        if (depth == 1 && member != none) {
            member = none;
            return true;
        }
        current->push_object(n);
        return endScalar();
    }
    bool on_array_begin(bj::error_code& ec) {
        if (depth == 0) return refuse(ec);
        beginValue(false);
        ++depth;
        return true;
    }
    bool on_array_end(std::size_t n, bj::error_code&) {
        --depth;
        current->push_array(n);
        return endScalar();
    }
    bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
        if (depth == 1 || (depth == 2 && member != none))
            key.append(s.data(), s.size());
        else
            current->push_chars(s);
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
        if (depth == 1 || (depth == 2 && member != none))
            key.append(s.data(), s.size());
        else
            current->push_key(s);
        return true;
    }
    bool on_string_part(bj::string_view s, std::size_t, bj::error_code& ec) {
        if (!inString) {
            if (depth == 0) return refuse(ec);
            beginValue(false);
            inString = true;
        }
        current->push_chars(s);
        return true;
    }
    bool on_string(bj::string_view s, std::size_t, bj::error_code& ec) {
        if (!inString) {
            if (depth == 0) return refuse(ec);
            beginValue(false);
        }
        inString = false;
        current->push_string(s);
        return endScalar();
    }
    // Places a scalar (a number, a Boolean or null) the same way.
    template <class Push> bool scalar(bj::error_code& ec, Push push) {
        if (depth == 0) return refuse(ec);
        beginValue(false);
        push(*current);
        return endScalar();
    }
    bool on_int64(std::int64_t i, bj::string_view, bj::error_code& ec) {
        number.clear();
        return scalar(ec, [&](bj::value_stack& st) { st.push_int64(i); });
    }
    bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code& ec) {
        number.clear();
        return scalar(ec, [&](bj::value_stack& st) { st.push_uint64(u); });
    }
    bool on_double(double fast, bj::string_view s, bj::error_code& ec) {
        double d = 0;
        if (!exactDouble(fast, s, d, ec)) return false;
        return scalar(ec, [&](bj::value_stack& st) { st.push_double(d); });
    }
    bool on_bool(bool b, bj::error_code& ec) {
        return scalar(ec, [&](bj::value_stack& st) { st.push_bool(b); });
    }
    bool on_null(bj::error_code& ec) {
        return scalar(ec, [&](bj::value_stack& st) { st.push_null(); });
    }
};

bj::parse_options parseOptions() {
    bj::parse_options options;
    options.max_depth = maxParseDepth;
    return options;
}

} // namespace

boost::json::value parse(std::string_view text) {
    bj::basic_parser<TreeHandler> parser(parseOptions());
    parser.handler().st.reset();
    bj::error_code ec;
    std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (!ec && used != text.size()) ec = bj::error::extra_data;
    if (ec) {
        if (parser.handler().outOfRange) throw DecodeError("", "number out of range");
        throw DecodeError("", "malformed JSON: " + ec.message());
    }
    return parser.handler().st.release();
}

std::string readText(const TextSource& source) {
    std::string text;
    for (std::string_view chunk; !(chunk = source(text.size())).empty();) text.append(chunk);
    return text;
}

StreamedParse parseStreamed(const TextSource& source, const StreamedMembers& members) {
    bj::basic_parser<StreamHandler> parser(parseOptions(), members);
    bj::error_code ec;
    std::uint64_t offset = 0;
    for (std::string_view chunk; !(chunk = source(offset)).empty(); offset += chunk.size()) {
        // Fewer bytes used than given is text after the document.
        if (parser.write_some(true, chunk.data(), chunk.size(), ec) != chunk.size() || ec)
            return {};
    }
    parser.write_some(false, nullptr, 0, ec);
    StreamHandler& h = parser.handler();
    if (ec || h.failed || !h.failedEntries.empty()) return {};
    StreamedParse out;
    out.complete = true;
    out.rest = std::move(h.top.release().as_object());
    out.streamed = h.streamed;
    return out;
}

} // namespace quarry::json
