#include "QuarryCore/Time/ZonesOnDemand.h"

#include "QuarryCore/Platform/LibraryOnDemand.h"

// Where the build put the module (QuarryCore/CMakeLists.txt).
#ifndef QUARRY_ZONES_MODULE
#error "QUARRY_ZONES_MODULE must name the time-zone module's file"
#endif

namespace quarry::zones {

namespace {

struct Loaded {
    LibraryOnDemand library{QUARRY_ZONES_MODULE};
    Functions f{};

    Loaded() {
        library.bind("quarry_zone_named", f.named);
        library.bind("quarry_zone_system", f.system);
        library.bind("quarry_zone_offset_at", f.offsetAt);
        library.bind("quarry_zone_offset_of_local", f.offsetOfLocal);
    }
};

} // namespace

const Functions& functions(std::string_view operation) {
    static const Loaded loaded;
    if (!loaded.library.complete()) loaded.library.throwUnavailable(operation);
    return loaded.f;
}

} // namespace quarry::zones
