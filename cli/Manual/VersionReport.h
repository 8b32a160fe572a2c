#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// What `quarryctl version` reports: which program this is and what it works on.
struct VersionReport {
    std::string version;
    std::string build;
    std::string supportFolder;
    std::string judgeBackend;

    bool operator==(const VersionReport&) const = default;
};
QY_RECORD(VersionReport, version, build, supportFolder, judgeBackend)

} // namespace quarry
