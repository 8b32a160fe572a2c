#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One verdict of the judge service, as it wrote it; the fit is normalised only when the answer
// text is built.
struct JudgeWorkerVerdict {
    std::string id;
    std::string fit;

    bool operator==(const JudgeWorkerVerdict&) const = default;
};
QY_RECORD(JudgeWorkerVerdict, id, fit)

} // namespace quarry
