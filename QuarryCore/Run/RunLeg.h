#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One planned unit of outside work of a job (one search); identified by `id`.
struct RunLeg {
    std::string id;
    // "search"
    std::string kind;
    std::optional<std::string> scope;
    std::optional<std::string> query;
    std::optional<double> timeoutSeconds;

    bool operator==(const RunLeg&) const = default;
};
QY_RECORD(RunLeg, id, kind, scope, query, timeoutSeconds)

} // namespace quarry
