#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One file an update installs: its path under the prefix, its size and the SHA-256 of its
// bytes as 64 lower-case hexadecimal digits.
struct UpdateManifestFile {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
    bool operator==(const UpdateManifestFile&) const = default;
};
QY_RECORD(UpdateManifestFile, path, size, sha256)

// The document at the root of an update archive. It lies inside the signed bytes, so the
// version compared with the running one and the list of files are the signer's, not the feed's.
struct UpdateManifest {
    static constexpr const char* fileName = "quarry-update-manifest.json";

    std::string version;
    std::vector<UpdateManifestFile> files;
    bool operator==(const UpdateManifest&) const = default;
};
QY_RECORD(UpdateManifest, version, files)

} // namespace quarry
