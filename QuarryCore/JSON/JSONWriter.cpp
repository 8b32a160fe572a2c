#include "QuarryCore/JSON/JSONWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <boost/json.hpp>

#include "QuarryCore/JSON/JSONError.h"

namespace quarry::json {

void appendQuoted(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        const char* esc = nullptr;
        switch (c) {
        case '"': esc = "\\\""; break;
        case '\\': esc = "\\\\"; break;
        case '/': esc = "\\/"; break;
        case '\n': esc = "\\n"; break;
        case '\r': esc = "\\r"; break;
        case '\t': esc = "\\t"; break;
        case '\b': esc = "\\b"; break;
        case '\f': esc = "\\f"; break;
        default:
            if (c >= 0x20) continue;
        }
        out.append(s.data() + runStart, i - runStart);
        if (esc) {
            out.append(esc);
        } else {
            char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(u, 6);
        }
        runStart = i + 1;
    }
    out.append(s.data() + runStart, s.size() - runStart);
    out.push_back('"');
}

void Writer::newline() {
    out_.push_back('\n');
    out_.append(stack_.size() * 2, ' ');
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

void Writer::endObject() { close('}'); }

void Writer::beginArray() {
    beforeValue();
    out_.push_back('[');
    stack_.push_back({true, 0});
}

void Writer::endArray() { close(']'); }

void Writer::key(std::string_view k) {
    Level& level = stack_.back();
    if (level.count++ > 0) out_.push_back(',');
    newline();
    appendQuoted(out_, k);
    out_.append(": ");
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

void Writer::boolean(bool v) {
    beforeValue();
    out_.append(v ? "true" : "false");
}

void Writer::null() {
    beforeValue();
    out_.append("null");
}

void Writer::value(const boost::json::value& v) {
    switch (v.kind()) {
    case boost::json::kind::null: null(); break;
    case boost::json::kind::bool_: boolean(v.get_bool()); break;
    case boost::json::kind::int64: integer(v.get_int64()); break;
    case boost::json::kind::uint64: unsignedInteger(v.get_uint64()); break;
    case boost::json::kind::double_: number(v.get_double()); break;
    case boost::json::kind::string: string(v.get_string()); break;
    case boost::json::kind::array:
        beginArray();
        for (const auto& e : v.get_array()) value(e);
        endArray();
        break;
    case boost::json::kind::object: {
        const auto& obj = v.get_object();
        std::vector<const boost::json::key_value_pair*> members;
        members.reserve(obj.size());
        for (const auto& kv : obj) members.push_back(&kv);
        std::sort(members.begin(), members.end(),
                  [](auto* a, auto* b) { return a->key() < b->key(); });
        beginObject();
        for (auto* kv : members) {
            key(kv->key());
            value(kv->value());
        }
        endObject();
        break;
    }
    }
}

void ValueBuilder::number(double v) {
    if (!std::isfinite(v)) throw EncodeError("a non-finite number has no JSON form");
    put(boost::json::value(v));
}

void ValueBuilder::beginObject() { stack_.emplace_back(boost::json::object()); }
void ValueBuilder::beginArray() { stack_.emplace_back(boost::json::array()); }

void ValueBuilder::endObject() {
    boost::json::value done = std::move(stack_.back());
    stack_.pop_back();
    put(std::move(done));
}

void ValueBuilder::endArray() { endObject(); }

void ValueBuilder::key(std::string_view k) { keys_.emplace_back(k); }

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

boost::json::value ValueBuilder::take() { return std::move(result_); }

} // namespace quarry::json
