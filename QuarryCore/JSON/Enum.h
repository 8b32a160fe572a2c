#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include <boost/preprocessor/seq/for_each.hpp>
#include <boost/preprocessor/tuple/elem.hpp>
#include <boost/preprocessor/variadic/to_seq.hpp>

namespace quarry {

template <class E> struct EnumEntry {
    E value;
    std::string_view raw;
};

// An enumeration declared with QY_ENUM: it has one table of raw strings, found by ADL.
template <class E>
concept QuarryEnum = std::is_enum_v<E> && requires {
    qyEnumTable(static_cast<E*>(nullptr));
};

// An enumeration whose decoder reads unknown text as one fixed case (raw lookups stay exact).
template <class E>
concept EnumWithDecodeFallback = QuarryEnum<E> && requires {
    qyEnumDecodeFallback(static_cast<E*>(nullptr));
};

template <QuarryEnum E> constexpr auto enumTable() {
    return qyEnumTable(static_cast<E*>(nullptr));
}

// Every case in declaration order.
template <QuarryEnum E> constexpr auto allCases() {
    constexpr auto table = enumTable<E>();
    std::array<E, table.size()> out{};
    for (std::size_t i = 0; i < table.size(); ++i) out[i] = table[i].value;
    return out;
}

template <QuarryEnum E> constexpr std::string_view rawValue(E value) {
    for (const auto& entry : enumTable<E>())
        if (entry.value == value) return entry.raw;
    return {};
}

// Exact, case-sensitive lookup of a raw string.
template <QuarryEnum E> constexpr std::optional<E> enumFromRaw(std::string_view raw) {
    for (const auto& entry : enumTable<E>())
        if (entry.raw == raw) return entry.value;
    return std::nullopt;
}

} // namespace quarry

#define QY_ENUM_CASE_(r, data, elem) BOOST_PP_TUPLE_ELEM(2, 0, elem),
#define QY_ENUM_ENTRY_(r, Name, elem)                                                              \
    ::quarry::EnumEntry<Name>{Name::BOOST_PP_TUPLE_ELEM(2, 0, elem),                               \
                              BOOST_PP_TUPLE_ELEM(2, 1, elem)},

// QY_ENUM(Name, (caseName, "raw"), ...) declares `enum class Name` and its raw-string table.
// Use at namespace scope, inside namespace quarry.
#define QY_ENUM(Name, ...)                                                                         \
    enum class Name {                                                                              \
        BOOST_PP_SEQ_FOR_EACH(QY_ENUM_CASE_, _, BOOST_PP_VARIADIC_TO_SEQ(__VA_ARGS__))             \
    };                                                                                             \
    constexpr auto qyEnumTable(Name*) {                                                            \
        return std::to_array<::quarry::EnumEntry<Name>>(                                           \
            {BOOST_PP_SEQ_FOR_EACH(QY_ENUM_ENTRY_, Name, BOOST_PP_VARIADIC_TO_SEQ(__VA_ARGS__))}); \
    }

// Makes the decoder read any unknown raw string as `Name::Case`.
#define QY_ENUM_DECODE_FALLBACK(Name, Case)                                                        \
    constexpr Name qyEnumDecodeFallback(Name*) {                                                   \
        return Name::Case;                                                                         \
    }
