#include "QuarryCore/JSON/JSONParser.h"

#include <charconv>
#include <cmath>
#include <string>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include "QuarryCore/JSON/JSONError.h"

namespace quarry::json {

namespace {

namespace bj = boost::json;

// Builds the tree like Boost's own parser, but re-reads every double with from_chars, which
// rounds correctly where Boost 1.81's fast path may be one unit off.
struct TreeHandler {
    static constexpr std::size_t max_object_size = bj::object::max_size();
    static constexpr std::size_t max_array_size = bj::array::max_size();
    static constexpr std::size_t max_key_size = bj::string::max_size();
    static constexpr std::size_t max_string_size = bj::string::max_size();

    bj::value_stack st;
    std::string number;
    bool outOfRange = false;

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }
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
    bool on_number_part(bj::string_view s, bj::error_code&) {
        number.append(s.data(), s.size());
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
        number.append(s.data(), s.size());
        double d = 0;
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
    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }
};

} // namespace

boost::json::value parse(std::string_view text) {
    bj::parse_options options;
    options.max_depth = maxParseDepth;
    bj::basic_parser<TreeHandler> parser(options);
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

} // namespace quarry::json
