/*
 * Turns one error spec into an explanation that owns copies of its text and carries the contract
 * version.
 */
#include "QuarryCore/Contracts/ErrorExplainResult.h"

#include "QuarryCore/Contracts/ContractRegistry.h"

namespace quarry {

ErrorExplainResult ErrorExplainResult::make(const ErrorSpec& spec) {
    // These initialisers are positional and must follow the member order; swapping the two bools
    // would still compile.
    return ErrorExplainResult{spec.code,           spec.messageTemplate,
                              spec.agentAction,    spec.fixCommand,
                              spec.requiresManual, spec.retryable,
                              spec.helpRef,        std::string(ContractRegistry::contractVersion)};
}

} // namespace quarry
