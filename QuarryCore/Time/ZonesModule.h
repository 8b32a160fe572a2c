#pragma once

#include <cstddef>
#include <cstdint>

// The zone queries the program makes of the system's time-zone database (date/tz over tzdata),
// as plain C functions of a module of their own (libquarry-zones.so) that ZonesOnDemand.cpp
// loads on first use. The module carries date/tz and the shared C++ runtime it was built for;
// across this line pass only numbers and opaque zones, and no exception leaves the module, so
// that a program with its own copy of the C++ runtime linked in can use it safely.
extern "C" {

// The zone of that name; none when no zone has it or the database cannot be read.
const void* quarry_zone_named(const char* name, std::size_t length);
// The system's own zone (/etc/localtime); none when it cannot be found.
const void* quarry_zone_system();
// The offset from UTC in seconds at an instant (seconds since 1970 UTC); 0 when the zone data
// cannot give it, 1 otherwise.
int quarry_zone_offset_at(const void* zone, std::int64_t instant, std::int64_t* offset);
// The offset in force at a local wall-clock time (seconds since 1970 on the zone's calendar):
// for a time that a change skips, the offset before the change; for one it repeats, the earlier
// one. 0 when the zone data cannot give it, 1 otherwise.
int quarry_zone_offset_of_local(const void* zone, std::int64_t local, std::int64_t* offset);
}
