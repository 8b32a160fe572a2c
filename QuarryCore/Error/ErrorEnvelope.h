#pragma once

#include <optional>
#include <string>
#include <utility>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The error value of every result: a catalogued code, a message for people and the recovery
// advice that agents act on.
struct ErrorEnvelope {
    std::string code;
    std::string message;
    std::optional<std::string> agentAction;
    std::optional<std::string> fixCommand;
    bool requiresManual;
    bool retryable;
    std::optional<std::string> helpRef;
    std::optional<std::string> traceId;

    // Fills the advice from the catalogue row of `code`; a code outside the catalogue keeps
    // only its message (the code itself when none is given).
    static ErrorEnvelope fromCatalog(const std::string& code,
                                     const std::optional<std::string>& message = std::nullopt);

    // An envelope with only a code, a message and whether a retry may help.
    static ErrorEnvelope plain(std::string code, std::string message, bool retryable) {
        return ErrorEnvelope{std::move(code), std::move(message), std::nullopt, std::nullopt,
                             false,           retryable,          std::nullopt, std::nullopt};
    }

    bool operator==(const ErrorEnvelope&) const = default;
};
QY_RECORD(ErrorEnvelope, code, message, agentAction, fixCommand, requiresManual, retryable, helpRef,
          traceId)

} // namespace quarry
