/*
 * Holds the explanation of one error as a plain value: make fills it from an ErrorSpec, and
 * QY_RECORD names its fields for the record code.
 */
#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Error/ErrorSpec.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The explanation of one catalogued error code, stamped with the contract version.
struct ErrorExplainResult {
    std::string code;
    std::string messageTemplate;
    std::string agentAction;
    // Left empty when the spec offers no command.
    std::optional<std::string> fixCommand;
    bool requiresManual;
    bool retryable;
    std::optional<std::string> helpRef;
    std::string contractVersion;

    static ErrorExplainResult make(const ErrorSpec& spec);

    bool operator==(const ErrorExplainResult&) const = default;
};
// A new member must be named here too, and given its place in make's positional list.
QY_RECORD(ErrorExplainResult, code, messageTemplate, agentAction, fixCommand, requiresManual,
          retryable, helpRef, contractVersion)

} // namespace quarry
