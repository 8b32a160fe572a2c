#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "QuarryCore/Driver/DriverManifest.h"

namespace quarry {

// Takes the vendor session id out of a finished CLI run by the manifest's capture rule.
struct WorkerSessionCapture {
    static std::optional<std::string>
    extract(const DriverManifest::Session::Capture& capture, std::string_view standardOutput,
            const std::optional<std::string>& outputFileContents = std::nullopt);
    // The one entry that appeared in the session folder; none when zero or several did.
    static std::optional<std::string> capturedDirEntry(const std::set<std::string>& before,
                                                       const std::set<std::string>& after);
    // The first JSON line (split at every Unicode line break) whose object carries the field.
    static std::optional<std::string> firstJSONLFieldValue(std::string_view field,
                                                           std::string_view jsonl);
    // The field as a non-empty string at the top of an object or one level down.
    static std::optional<std::string> search(std::string_view field,
                                             const boost::json::value& value);
};

} // namespace quarry
