#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Driver/DriverManifest.h"

namespace quarry {

struct DriverRegistryLoadResult;

// Driver manifests by id. A plain value: copies are independent.
struct DriverRegistry {
    std::map<std::string, DriverManifest> manifests;

    // Keyed by id; of two manifests with one id, the later wins.
    static DriverRegistry make(const std::vector<DriverManifest>& list);

    // Exactly that id, letter case included.
    std::optional<DriverManifest> manifest(const std::string& id) const;
    std::vector<DriverManifest> all() const;
    // Stores under the manifest's id, replacing any manifest of that id.
    void registerManifest(const DriverManifest& manifest);

    // Reads every "*.json" file of a folder (any letter case, hidden ones too) in file-name
    // order; the first file that cannot be read or decoded fails the whole load. A folder that
    // cannot be listed gives an empty registry.
    static DriverRegistryLoadResult loadDirectory(const std::filesystem::path& folder);

    bool operator==(const DriverRegistry&) const = default;
};

struct DriverRegistryLoadResult {
    std::optional<DriverRegistry> registry;
    // The read or decode failure of the first bad file, when there is one.
    std::string error;
};

} // namespace quarry
