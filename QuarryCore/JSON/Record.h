#pragma once

// Declaring a record for the shared JSON form.
//
//   struct MonitorSchedule {
//       MonitorScheduleKind kind;
//       std::optional<std::int64_t> hour;
//       bool operator==(const MonitorSchedule&) const = default;
//   };
//   QY_RECORD(MonitorSchedule, kind, hour)
//
// Field names are the JSON keys. A record may customise its codec with static members:
//   static constexpr std::string_view qyJSONKey(std::string_view field);   // another key
//   static bool qyDefaultForMissing(std::string_view key, T& out);           // decoder default
//   static void qyAfterDecode(const boost::json::object& object, T& out);    // derived fields
//   template <class Sink> static void qyEncodeJSON(Sink& sink, const T& value); // whole codec
//   static T qyDecodeJSON(const boost::json::value& value, const json::PathFrame* path);
// Nothing else writes JSON by hand.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/JSON/Timestamp.h"

namespace quarry::json::detail {

// Stands for any field's initializer; only ever named inside decltype, so never called. The
// bodies exist because a compiler may ask for them for records local to one file.
struct AnyField {
    std::size_t position;
    template <class F> operator F&() const&& noexcept { return *never<F>; }
    template <class F> operator F&() const& noexcept { return *never<F>; }
    template <class F> static inline F* never = nullptr;
};

template <class T, std::size_t... I>
auto bracesTake(std::index_sequence<I...>, int)
    -> decltype(void(T{AnyField{I}...}), std::true_type{});
template <class T, std::size_t... I>
auto bracesTake(std::index_sequence<I...>, long) -> std::false_type;

// An aggregate has exactly N fields when N initializers are taken and N + 1 are not. Two probes
// are far cheaper to compile than counting the fields from scratch, which every file including a
// record would pay for every record it sees.
template <class T, std::size_t N>
constexpr bool hasFieldCount =
    decltype(bracesTake<T>(std::make_index_sequence<N>{}, 0))::value &&
    !decltype(bracesTake<T>(std::make_index_sequence<N + 1>{}, 0))::value;

} // namespace quarry::json::detail

// Describes the record and checks at compile time that every field is listed, so that a
// forgotten field fails to build instead of vanishing from the JSON.
#define QY_RECORD(T, ...)                                                                          \
    BOOST_DESCRIBE_STRUCT(T, (), (__VA_ARGS__))                                                    \
    static_assert(                                                                                 \
        ::quarry::json::detail::hasFieldCount<                                                     \
            T, boost::mp11::mp_size<                                                               \
                   boost::describe::describe_members<T, boost::describe::mod_public>>::value>,     \
        "every field of " #T " must be listed in QY_RECORD");

// A record with no fields (written as {}).
#define QY_EMPTY_RECORD(T) BOOST_DESCRIBE_STRUCT(T, (), ())
