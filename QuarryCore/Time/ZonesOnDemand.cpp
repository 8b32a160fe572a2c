#include "QuarryCore/Time/ZonesOnDemand.h"

#include <filesystem>
#include <string>

#include "QuarryCore/Platform/LibraryOnDemand.h"

// The module's file name and SONAME (QuarryCore/CMakeLists.txt).
#ifndef QUARRY_ZONES_SONAME
#error "QUARRY_ZONES_SONAME must name the time-zone module"
#endif

namespace quarry::zones {

namespace {

namespace fs = std::filesystem;

// Loaded by its name, which the loader finds through the program's RUNPATH: the module folder
// beside its bin folder, installed or copied (~/.local/bin finds ~/.local/lib/quarry/modules),
// and in the build tree the folder the build put it in.
struct Loaded {
    LibraryOnDemand library{QUARRY_ZONES_SONAME};
    Functions f{};

    Loaded() {
        library.bind("quarry_zone_named", f.named);
        library.bind("quarry_zone_system", f.system);
        library.bind("quarry_zone_offset_at", f.offsetAt);
        library.bind("quarry_zone_offset_of_local", f.offsetOfLocal);
    }
};

} // namespace

std::string installedModulePath() {
    return (fs::path("lib") / "quarry" / "modules" / QUARRY_ZONES_SONAME).string();
}

const Functions& functions(std::string_view operation) {
    static const Loaded loaded;
    if (!loaded.library.complete()) loaded.library.throwUnavailable(operation);
    return loaded.f;
}

} // namespace quarry::zones
