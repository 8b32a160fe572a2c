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

#include <cstdint>

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/pfr/core.hpp>

#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/JSON/Timestamp.h"

// Describes the record and checks at compile time that every field is listed, so that a
// forgotten field fails to build instead of vanishing from the JSON.
#define QY_RECORD(T, ...)                                                                          \
    BOOST_DESCRIBE_STRUCT(T, (), (__VA_ARGS__))                                                    \
    static_assert(                                                                                 \
        boost::pfr::tuple_size_v<T> ==                                                             \
            boost::mp11::mp_size<                                                                  \
                boost::describe::describe_members<T, boost::describe::mod_public>>::value,         \
        "every field of " #T " must be listed in QY_RECORD");

// A record with no fields (written as {}).
#define QY_EMPTY_RECORD(T) BOOST_DESCRIBE_STRUCT(T, (), ())
