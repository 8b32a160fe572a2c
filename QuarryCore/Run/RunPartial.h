#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/RunResult.h"

namespace quarry {

// An early result that a leg makes usable before its job ends; identified by `id`.
struct RunPartial {
    std::string id;
    // The surface key's raw text.
    std::string scope;
    RunResult result;
    Timestamp usableAt;

    bool operator==(const RunPartial&) const = default;
};
QY_RECORD(RunPartial, id, scope, result, usableAt)

} // namespace quarry
