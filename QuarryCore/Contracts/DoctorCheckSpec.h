#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One structural doctor check, and whether it runs a live Grok probe.
struct DoctorCheckSpec {
    std::string id;
    std::string summary;
    bool defaultProbesGrok = false;
    bool fullProbesGrok = false;
    bool operator==(const DoctorCheckSpec&) const = default;
};
QY_RECORD(DoctorCheckSpec, id, summary, defaultProbesGrok, fullProbesGrok)

} // namespace quarry
