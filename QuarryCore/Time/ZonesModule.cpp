/*
 * Answers each query with one date/tz call inside a catch-all, turning an exception into null or
 * 0. The zone pointers belong to the library's database, so callers must not free them.
 */
#include "QuarryCore/Time/ZonesModule.h"

#include <chrono>
#include <string_view>

#include <date/tz.h>

using namespace std::chrono;

extern "C" {

// The library throws when a name is unknown or its data cannot be read; the answer is "none".
const void* quarry_zone_named(const char* name, std::size_t length) {
    try {
        return date::locate_zone(std::string_view(name, length));
    } catch (...) {
        return nullptr;
    }
}

const void* quarry_zone_system() {
    try {
        return date::current_zone();
    } catch (...) {
        return nullptr;
    }
}

int quarry_zone_offset_at(const void* zone, std::int64_t instant, std::int64_t* offset) {
    try {
        const auto info =
            static_cast<const date::time_zone*>(zone)->get_info(sys_seconds(seconds(instant)));
        *offset = info.offset.count();
        return 1;
    } catch (...) {
        return 0;
    }
}

int quarry_zone_offset_of_local(const void* zone, std::int64_t local, std::int64_t* offset) {
    try {
        const auto info = static_cast<const date::time_zone*>(zone)->get_info(
            date::local_seconds(seconds(local)));
        *offset = info.first.offset.count();
        return 1;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
