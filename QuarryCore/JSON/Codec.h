#pragma once

// The generic codec of the shared JSON form: every record declared with QY_RECORD is encoded
// and decoded here. Include this only where records are turned into or read from JSON.

#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe/members.hpp>
#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/utility.hpp>

#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/JSON/JSONError.h"
#include "QuarryCore/JSON/JSONWriter.h"
#include "QuarryCore/JSON/Timestamp.h"

namespace quarry::json {

// Where in a document a decoder is; built on the stack and turned into text only on failure.
struct PathFrame {
    const PathFrame* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool isIndex = false;
};

std::string pathText(const PathFrame* frame);
[[noreturn]] void fail(const PathFrame* frame, const std::string& reason);
const char* kindName(const boost::json::value& v);

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
concept DescribedRecord = boost::describe::has_describe_members<T>::value;
template <class T, class Sink>
concept HasCustomEncode = requires(Sink& s, const T& v) {
    T::qyEncodeJSON(s, v);
};
template <class T>
concept HasCustomDecode = requires(const boost::json::value& v, const PathFrame* p) {
    { T::qyDecodeJSON(v, p) } -> std::same_as<T>;
};
template <class T>
concept HasKeyOverride = requires(std::string_view f) {
    { T::qyJSONKey(f) } -> std::convertible_to<std::string_view>;
};
template <class T>
concept HasMissingDefault = requires(std::string_view k, T& out) {
    { T::qyDefaultForMissing(k, out) } -> std::same_as<bool>;
};
template <class T>
concept HasAfterDecode = requires(const boost::json::object& o, T& out) {
    T::qyAfterDecode(o, out);
};

template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T, class D> constexpr std::string_view memberKey() {
    if constexpr (HasKeyOverride<T>)
        return T::qyJSONKey(D::name);
    else
        return D::name;
}

// The members of T in ascending key order, computed at compile time.
template <class T> constexpr auto sortedMemberOrder() {
    using L = Members<T>;
    constexpr std::size_t n = boost::mp11::mp_size<L>::value;
    std::array<std::string_view, n> keys{};
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<n>>(
        [&](auto I) { keys[I] = memberKey<T, boost::mp11::mp_at_c<L, I>>(); });
    std::array<std::size_t, n> order{};
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}

// ---- encoding ---------------------------------------------------------------------------

template <class Sink, class T> void encodeValue(Sink& sink, const T& value);

// Whether two pointers to members name the same member.
template <auto A, auto B> constexpr bool sameMember() {
    if constexpr (std::is_same_v<decltype(A), decltype(B)>)
        return A == B;
    else
        return false;
}

// The text encodeRecord gives for `record`, except that the value of the member `M` is written
// by `stream()` (through the same sink) in its place, so that a long member can come from
// elsewhere than the record. With `M` null every member is the record's own.
template <auto M, class Sink, class T, class F>
void encodeRecordStreaming(Sink& sink, const T& record, F&& stream) {
    using L = Members<T>;
    static constexpr auto order = sortedMemberOrder<T>();
    sink.beginObject();
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<order.size()>>([&](auto I) {
        using D = boost::mp11::mp_at_c<L, order[I]>;
        const auto& field = record.*D::pointer;
        using Field = std::remove_cvref_t<decltype(field)>;
        if constexpr (sameMember<D::pointer, M>()) {
            sink.key(memberKey<T, D>());
            stream();
        } else if constexpr (IsOptional<Field>::value) {
            if (!field) return;
            sink.key(memberKey<T, D>());
            encodeValue(sink, *field);
        } else {
            sink.key(memberKey<T, D>());
            encodeValue(sink, field);
        }
    });
    sink.endObject();
}

template <class Sink, class T> void encodeRecord(Sink& sink, const T& value) {
    encodeRecordStreaming<nullptr>(sink, value, [] {});
}

template <class Sink, class T> void encodeValue(Sink& sink, const T& value) {
    if constexpr (HasCustomEncode<T, Sink>) {
        T::qyEncodeJSON(sink, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        sink.boolean(value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        sink.integer(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_integral_v<T>) {
        sink.unsignedInteger(static_cast<std::uint64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        sink.number(static_cast<double>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        sink.string(std::string_view(value));
    } else if constexpr (std::is_same_v<T, Timestamp>) {
        char text[20];
        if (!value.writeRFC3339(text)) throw EncodeError("timestamp outside the years 0000-9999");
        sink.string(std::string_view(text, 20));
    } else if constexpr (QuarryEnum<T>) {
        sink.string(rawValue(value));
    } else if constexpr (IsOptional<T>::value) {
        if (value)
            encodeValue(sink, *value);
        else
            sink.null();
    } else if constexpr (IsVector<T>::value) {
        sink.beginArray();
        for (const auto& e : value) encodeValue(sink, e);
        sink.endArray();
    } else if constexpr (IsStringMap<T>::value) {
        sink.beginObject();
        for (const auto& [k, v] : value) {
            sink.key(k);
            encodeValue(sink, v);
        }
        sink.endObject();
    } else if constexpr (std::is_same_v<T, boost::json::value>) {
        sink.value(value);
    } else if constexpr (std::is_same_v<T, boost::json::object> ||
                         std::is_same_v<T, boost::json::array>) {
        sink.value(boost::json::value(value));
    } else if constexpr (DescribedRecord<T>) {
        encodeRecord(sink, value);
    } else {
        static_assert(sizeof(T) == 0, "type has no JSON form");
    }
}

// ---- decoding ---------------------------------------------------------------------------

template <class T> void decodeValue(const boost::json::value& v, T& out, const PathFrame* path);

template <class I> I decodeInteger(const boost::json::value& v, const PathFrame* path) {
    using Lim = std::numeric_limits<I>;
    if (v.is_int64()) {
        std::int64_t x = v.get_int64();
        if constexpr (std::is_signed_v<I>) {
            if (x >= static_cast<std::int64_t>(Lim::min()) &&
                x <= static_cast<std::int64_t>(Lim::max()))
                return static_cast<I>(x);
        } else {
            if (x >= 0 && static_cast<std::uint64_t>(x) <= Lim::max()) return static_cast<I>(x);
        }
        fail(path, "integer out of range");
    }
    if (v.is_uint64()) {
        std::uint64_t x = v.get_uint64();
        if (x <= static_cast<std::uint64_t>(Lim::max())) return static_cast<I>(x);
        fail(path, "integer out of range");
    }
    if (v.is_double()) {
        // An integral value written with an exponent or ".0" is the same integer.
        double d = v.get_double();
        if (std::trunc(d) != d) fail(path, "expected an integer, found a fraction");
        // Where the double cannot tell the minimum from the integers just below it (64 bits),
        // the minimum itself arrives as an integer, so a double equal to it is out of range.
        const double low = static_cast<double>(Lim::min());
        const bool aboveLow = low - 1.0 == low ? d > low : d >= low;
        if (aboveLow && d < static_cast<double>(Lim::max()) + 1.0) return static_cast<I>(d);
        fail(path, "integer out of range");
    }
    fail(path, std::string("expected an integer, found ") + kindName(v));
}

// Decodes the members of T from obj, in declaration order, except those for which
// `alreadyDecoded(key)` says `out` holds them already.
template <class T, class AlreadyDecoded>
void decodeMembers(const boost::json::object* obj, T& out, const PathFrame* path,
                   const AlreadyDecoded& alreadyDecoded) {
    using L = Members<T>;
    static constexpr auto order = sortedMemberOrder<T>();
    // The writer puts members in key order, so the entry after the last one found is tried
    // first; only a text written otherwise pays for a search.
    std::array<const boost::json::value*, order.size()> found{};
    auto next = obj->begin();
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<order.size()>>([&](auto I) {
        constexpr std::string_view key = memberKey<T, boost::mp11::mp_at_c<L, order[I]>>();
        if (next != obj->end() && std::string_view(next->key()) == key) {
            found[order[I]] = &next->value();
            ++next;
        } else {
            found[order[I]] = obj->if_contains(boost::json::string_view(key.data(), key.size()));
        }
    });
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<order.size()>>([&](auto I) {
        using D = boost::mp11::mp_at_c<L, I>;
        constexpr std::string_view key = memberKey<T, D>();
        if (alreadyDecoded(key)) return;
        auto& field = out.*D::pointer;
        using F = std::remove_cvref_t<decltype(field)>;
        const boost::json::value* member = found[I];
        PathFrame frame{path, key};
        if constexpr (IsOptional<F>::value) {
            if (!member || member->is_null()) {
                field.reset();
            } else {
                typename F::value_type inner{};
                decodeValue(*member, inner, &frame);
                field = std::move(inner);
            }
        } else {
            if constexpr (std::is_same_v<F, boost::json::value>) {
                // Free-form JSON holds null as a value of its own.
                if (member && member->is_null()) {
                    field = nullptr;
                    return;
                }
            }
            if (!member || member->is_null()) {
                if constexpr (HasMissingDefault<T>) {
                    if (T::qyDefaultForMissing(key, out)) return;
                }
                fail(&frame, member ? "required value is null" : "required key is missing");
            }
            decodeValue(*member, field, &frame);
        }
    });
}

template <class T> void decodeRecord(const boost::json::value& v, T& out, const PathFrame* path) {
    const boost::json::object* obj = v.if_object();
    if (!obj) fail(path, std::string("expected an object, found ") + kindName(v));
    decodeMembers(obj, out, path, [](std::string_view) { return false; });
    if constexpr (HasAfterDecode<T>) T::qyAfterDecode(*obj, out);
}

template <class T> void decodeValue(const boost::json::value& v, T& out, const PathFrame* path) {
    if constexpr (HasCustomDecode<T>) {
        out = T::qyDecodeJSON(v, path);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_bool()) fail(path, std::string("expected a boolean, found ") + kindName(v));
        out = v.get_bool();
    } else if constexpr (std::is_integral_v<T>) {
        out = decodeInteger<T>(v, path);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (v.is_double())
            out = static_cast<T>(v.get_double());
        else if (v.is_int64())
            out = static_cast<T>(v.get_int64());
        else if (v.is_uint64())
            out = static_cast<T>(v.get_uint64());
        else
            fail(path, std::string("expected a number, found ") + kindName(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) fail(path, std::string("expected a string, found ") + kindName(v));
        out.assign(v.get_string().data(), v.get_string().size());
    } else if constexpr (std::is_same_v<T, Timestamp>) {
        if (!v.is_string())
            fail(path, std::string("expected a timestamp string, found ") + kindName(v));
        auto s = v.get_string();
        auto t = Timestamp::parseRFC3339(std::string_view(s.data(), s.size()));
        if (!t) fail(path, "malformed timestamp");
        out = *t;
    } else if constexpr (QuarryEnum<T>) {
        if (!v.is_string()) fail(path, std::string("expected a string, found ") + kindName(v));
        auto s = v.get_string();
        auto e = enumFromRaw<T>(std::string_view(s.data(), s.size()));
        if (e)
            out = *e;
        else if constexpr (EnumWithDecodeFallback<T>)
            out = qyEnumDecodeFallback(static_cast<T*>(nullptr));
        else
            fail(path, "unknown value \"" + std::string(s) + "\"");
    } else if constexpr (IsOptional<T>::value) {
        if (v.is_null()) {
            out.reset();
        } else {
            typename T::value_type inner{};
            decodeValue(v, inner, path);
            out = std::move(inner);
        }
    } else if constexpr (IsVector<T>::value) {
        const boost::json::array* arr = v.if_array();
        if (!arr) fail(path, std::string("expected an array, found ") + kindName(v));
        out.clear();
        out.reserve(arr->size());
        std::size_t i = 0;
        for (const auto& e : *arr) {
            PathFrame frame{path, {}, i++, true};
            decodeValue(e, out.emplace_back(), &frame);
        }
    } else if constexpr (IsStringMap<T>::value) {
        const boost::json::object* obj = v.if_object();
        if (!obj) fail(path, std::string("expected an object, found ") + kindName(v));
        out.clear();
        for (const auto& kv : *obj) {
            PathFrame frame{path, std::string_view(kv.key().data(), kv.key().size())};
            typename T::mapped_type m{};
            decodeValue(kv.value(), m, &frame);
            out.insert_or_assign(std::string(kv.key()), std::move(m));
        }
    } else if constexpr (std::is_same_v<T, boost::json::value>) {
        out = v;
    } else if constexpr (std::is_same_v<T, boost::json::object>) {
        if (!v.is_object()) fail(path, std::string("expected an object, found ") + kindName(v));
        out = v.get_object();
    } else if constexpr (std::is_same_v<T, boost::json::array>) {
        if (!v.is_array()) fail(path, std::string("expected an array, found ") + kindName(v));
        out = v.get_array();
    } else if constexpr (DescribedRecord<T>) {
        decodeRecord(v, out, path);
    } else {
        static_assert(sizeof(T) == 0, "type has no JSON form");
    }
}

// Decodes one entry of a map keyed by strings as the map's own decoder does: a repeated key keeps
// its last value. `key` may be moved from; when the entry does not decode, it is left out of the
// map, `key` holds its key again and the error is rethrown.
template <class M>
void decodeMapEntry(M& map, std::string& key, const boost::json::value& v, const PathFrame* path) {
    typename M::iterator it;
    // Entries arrive in key order when the writer sorted them: then the end is the place.
    if (map.empty() || map.key_comp()(std::prev(map.end())->first, key)) {
        it = map.try_emplace(map.end(), std::move(key));
    } else {
        auto [at, inserted] = map.try_emplace(std::move(key));
        if (!inserted) at->second = typename M::mapped_type{};
        it = at;
    }
    try {
        PathFrame frame{path, it->first};
        decodeValue(v, it->second, &frame);
    } catch (...) {
        key = it->first;
        map.erase(it);
        throw;
    }
}

// The members of a record that are maps keyed by strings, and their keys.
template <class T> struct IsStringMapMember {
    template <class D>
    using fn = IsStringMap<std::remove_cvref_t<decltype(std::declval<T&>().*D::pointer)>>;
};
template <class T>
using StringMapMembers = boost::mp11::mp_copy_if_q<Members<T>, IsStringMapMember<T>>;

template <class T> constexpr auto stringMapMemberKeys() {
    using L = StringMapMembers<T>;
    std::array<std::string_view, boost::mp11::mp_size<L>::value> keys{};
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<keys.size()>>(
        [&](auto I) { keys[I] = memberKey<T, boost::mp11::mp_at_c<L, I>>(); });
    return keys;
}

// Whether decoding a T copies only plain data out of the tree. A custom decoder, an after-decode
// step or a free-form JSON member may keep a share of the tree's memory instead.
template <class T> constexpr bool decodesToPlainData() {
    if constexpr (HasCustomDecode<T>)
        return false;
    else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                       std::is_same_v<T, Timestamp> || QuarryEnum<T>)
        return true;
    else if constexpr (IsOptional<T>::value || IsVector<T>::value)
        return decodesToPlainData<typename T::value_type>();
    else if constexpr (IsStringMap<T>::value)
        return decodesToPlainData<typename T::mapped_type>();
    else if constexpr (DescribedRecord<T> && !HasAfterDecode<T>) {
        bool plain = true;
        boost::mp11::mp_for_each<Members<T>>([&](auto D) {
            using F = std::remove_cvref_t<decltype(std::declval<T&>().*D.pointer)>;
            plain = plain && decodesToPlainData<F>();
        });
        return plain;
    } else
        return false;
}

// Reads one member of an object the way a record field is read; for hand-written decoders.
template <class T>
void decodeMember(const boost::json::object& obj, std::string_view key, T& out,
                  const PathFrame* path) {
    const boost::json::value* member =
        obj.if_contains(boost::json::string_view(key.data(), key.size()));
    PathFrame frame{path, key};
    if constexpr (IsOptional<T>::value) {
        if (!member || member->is_null())
            out.reset();
        else
            decodeValue(*member, out, &frame);
    } else {
        if (!member || member->is_null())
            fail(&frame, member ? "required value is null" : "required key is missing");
        decodeValue(*member, out, &frame);
    }
}

} // namespace quarry::json
