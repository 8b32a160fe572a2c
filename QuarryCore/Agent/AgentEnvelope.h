/*
 * Builds and describes the wrapper that carries a tool result of payload type T. A caller fills
 * AgentEnvelopeArgs, and make moves its fields into an AgentEnvelope, working out the blocking
 * count and the retry flag where the caller left them unset. The envelope stores both as plain
 * values, so the optionals that mean "not given" exist only in the arguments. Boost.Describe then
 * exposes the envelope's fields for reflection.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "QuarryCore/Agent/AgentChangedObject.h"
#include "QuarryCore/Agent/AgentCheck.h"
#include "QuarryCore/Agent/AgentEmptyData.h"
#include "QuarryCore/Agent/AgentReceipt.h"
#include "QuarryCore/Agent/SuggestedAction.h"
#include "QuarryCore/Error/ErrorEnvelope.h"

namespace quarry {

// Declared ahead because make names it as a parameter inside AgentEnvelope, while its definition
// follows below.
template <class T> struct AgentEnvelopeArgs;

// The one wrapper around every tool result handed to an outside agent.
template <class T> struct AgentEnvelope {
    bool ok = false;
    std::int64_t envelopeVersion = 1;
    std::string tool;
    std::optional<std::string> mode;
    std::optional<std::string> phase;
    std::string sourceVersionId;
    std::vector<AgentChangedObject> changed;
    std::optional<T> data;
    std::vector<AgentCheck> checks;
    std::int64_t blockingIssuesCount = 0;
    std::vector<std::string> warnings;
    std::vector<SuggestedAction> nextOps;
    std::map<std::string, std::string> remaining;
    std::vector<AgentReceipt> receipts;
    bool retryable = false;
    bool safeToRetry = false;
    std::optional<ErrorEnvelope> error;
    std::vector<SuggestedAction> suggestedActions;

    // Derives the blocking-issue count from the checks and the retry flag from the error when
    // they are not given; later changes to the fields recompute nothing.
    static AgentEnvelope make(AgentEnvelopeArgs<T> args);

    bool operator==(const AgentEnvelope&) const = default;

    // Reflection sees just the members listed here, so a new field must be added to this list as
    // well as to the struct, to the arguments and to make.
    BOOST_DESCRIBE_CLASS(AgentEnvelope, (),
                         (ok, envelopeVersion, tool, mode, phase, sourceVersionId, changed, data,
                          checks, blockingIssuesCount, warnings, nextOps, remaining, receipts,
                          retryable, safeToRetry, error, suggestedActions),
                         (), ())
};

// The arguments of AgentEnvelope::make, in its argument order (`tool` before
// `envelopeVersion`); written with designated initialisers.
template <class T> struct AgentEnvelopeArgs {
    bool ok = false;
    std::string tool;
    std::int64_t envelopeVersion = 1;
    std::optional<std::string> mode;
    std::optional<std::string> phase;
    std::string sourceVersionId;
    std::vector<AgentChangedObject> changed;
    std::optional<T> data;
    std::vector<AgentCheck> checks;
    // Unset means "count from the checks"; an explicit 0 is kept even when a check blocks.
    std::optional<std::int64_t> blockingIssuesCount;
    std::vector<std::string> warnings;
    std::vector<SuggestedAction> nextOps;
    std::map<std::string, std::string> remaining;
    std::vector<AgentReceipt> receipts;
    std::optional<bool> retryable;
    std::optional<bool> safeToRetry;
    std::optional<ErrorEnvelope> error;
    std::vector<SuggestedAction> suggestedActions;
};

template <class T> AgentEnvelope<T> AgentEnvelope<T>::make(AgentEnvelopeArgs<T> args) {
    AgentEnvelope out;
    out.ok = args.ok;
    out.envelopeVersion = args.envelopeVersion;
    out.tool = std::move(args.tool);
    out.mode = std::move(args.mode);
    out.phase = std::move(args.phase);
    out.sourceVersionId = std::move(args.sourceVersionId);
    out.changed = std::move(args.changed);
    out.data = std::move(args.data);
    out.checks = std::move(args.checks);
    // A given count wins without being compared with the checks. Otherwise, a failed blocking
    // check, a passed blocking check and a failed advisory check give 1.
    if (args.blockingIssuesCount) {
        out.blockingIssuesCount = *args.blockingIssuesCount;
    } else {
        out.blockingIssuesCount = 0;
        // Reads out.checks because args.checks has already been moved from.
        for (const auto& check : out.checks)
            if (check.isBlockingIssue()) ++out.blockingIssuesCount;
    }
    out.warnings = std::move(args.warnings);
    out.nextOps = std::move(args.nextOps);
    out.remaining = std::move(args.remaining);
    out.receipts = std::move(args.receipts);
    // Must run before args.error is moved below. An explicit value wins, even false over a
    // retryable error; with neither a value nor an error the flag is false.
    out.retryable = args.retryable.value_or(args.error ? args.error->retryable : false);
    // Not derived from the error: a retryable error still leaves this false unless the caller sets
    // it.
    out.safeToRetry = args.safeToRetry.value_or(false);
    out.error = std::move(args.error);
    out.suggestedActions = std::move(args.suggestedActions);
    return out;
}

} // namespace quarry
