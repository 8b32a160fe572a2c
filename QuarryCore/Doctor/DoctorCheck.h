#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The verdict of one doctor check. Note the raw values: lower camel case here.
QY_ENUM(DoctorCheckStatus, (pass, "pass"), (fail, "fail"), (notChecked, "notChecked"))

// Who can repair a fault. Snake case raw values.
QY_ENUM(RemedyTier, (userInteractive, "user_interactive"), (agentExecutable, "agent_executable"),
        (qryAutoFixable, "qry_auto_fixable"), (cannotFix, "cannot_fix"))

// One check of the doctor report, identified by its snake_case `id`.
struct DoctorCheck {
    std::string id;
    DoctorCheckStatus status;
    // What the check found, one line for humans.
    std::string summary;
    RemedyTier remedyTier;
    // A complete command line that repairs or re-examines the fault.
    std::optional<std::string> fixCommand;
    // What the user should do, in one sentence.
    std::optional<std::string> humanAction;
    bool operator==(const DoctorCheck&) const = default;
};
QY_RECORD(DoctorCheck, id, status, summary, remedyTier, fixCommand, humanAction)

} // namespace quarry
