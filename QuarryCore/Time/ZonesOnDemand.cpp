#include "QuarryCore/Time/ZonesOnDemand.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "QuarryCore/Platform/LibraryOnDemand.h"

// Where the build put the module (QuarryCore/CMakeLists.txt).
#ifndef QUARRY_ZONES_MODULE
#error "QUARRY_ZONES_MODULE must name the time-zone module's file"
#endif

namespace quarry::zones {

namespace {

namespace fs = std::filesystem;

// An installed program finds the module in lib/quarry/modules beside its bin folder (a copy of
// it in ~/.local/bin finds the one copied to ~/.local/lib/quarry/modules); one run from the
// build tree finds it where the build put it.
std::string modulePath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) {
        const fs::path beside =
            fs::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path().parent_path() /
            installedModulePath();
        std::error_code ec;
        if (fs::is_regular_file(beside, ec)) return beside.string();
    }
    return QUARRY_ZONES_MODULE;
}

struct Loaded {
    LibraryOnDemand library{modulePath().c_str()};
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
    return (fs::path("lib") / "quarry" / "modules" / fs::path(QUARRY_ZONES_MODULE).filename())
        .string();
}

const Functions& functions(std::string_view operation) {
    static const Loaded loaded;
    if (!loaded.library.complete()) loaded.library.throwUnavailable(operation);
    return loaded.f;
}

} // namespace quarry::zones
