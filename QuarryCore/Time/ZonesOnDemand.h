#pragma once

#include <string>
#include <string_view>

#include "QuarryCore/Time/ZonesModule.h"

// The time-zone database's module, loaded on the first zone query: most commands place no time
// in a zone, and binding the database and the shared C++ runtime it needs at start cost them
// more than their own work.
namespace quarry::zones {

struct Functions {
    decltype(&quarry_zone_named) named;
    decltype(&quarry_zone_system) system;
    decltype(&quarry_zone_offset_at) offsetAt;
    decltype(&quarry_zone_offset_of_local) offsetOfLocal;
};

// The module's functions, bound once for the process (thread-safe). Throws std::runtime_error
// saying that `operation` needs the module when it cannot be loaded or lacks one of them.
const Functions& functions(std::string_view operation = "Time zone arithmetic");

// Where an installed program keeps the module: this path under the folder above its bin folder,
// which the programs' RUNPATH names.
std::string installedModulePath();

} // namespace quarry::zones
