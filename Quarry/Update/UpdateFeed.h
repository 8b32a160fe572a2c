#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The update source's one document: the newest build, where to download it and its Ed25519
// signature. For example:
//   {"version": "0.2.0", "url": "https://example.com/quarry-0.2.0.tar",
//    "signature": "<Base64 of the 64-byte signature of the downloaded file>",
//    "title": "Faster feeds", "critical": false}
struct UpdateFeed {
    std::string version;
    std::optional<std::string> displayVersion;
    std::optional<std::string> title;
    std::optional<bool> critical;
    std::optional<std::string> releaseNotes;
    std::optional<std::string> information;
    std::string url;
    std::string signature;
};
QY_RECORD(UpdateFeed, version, displayVersion, title, critical, releaseNotes, information, url,
          signature)

// Dotted version numbers ("0.10.2"): their numeric parts, none for any other text.
std::optional<std::vector<unsigned long>> versionParts(std::string_view version);
// Whether `offered` is a later version than `running`; missing parts count as 0 ("1.2" equals
// "1.2.0"). False when either is not a version number.
bool isNewerVersion(std::string_view offered, std::string_view running);

} // namespace quarry
