/*
 * Gathers the result of one replay into a single serialisable value: which audit and judge were
 * used, the label counts on both sides, the agreement figures, and the per-post rows and errors
 * behind them. It computes nothing itself, so whoever fills it must keep the counts, ratios and
 * lists consistent with each other.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Judge/JudgeLatencyStats.h"
#include "QuarryCore/Judge/JudgeReplayBackend.h"
#include "QuarryCore/Judge/JudgeReplayComparison.h"
#include "QuarryCore/Judge/JudgeReplayDisagreement.h"
#include "QuarryCore/Judge/JudgeReplayHealth.h"

namespace quarry {

// The outcome of re-judging one run audit. Fields named `grok…` describe the audit's frozen
// labels, `candidate…` the replay's verdicts, whichever backend gave them.
struct JudgeReplayReport {
    std::string auditPath;
    std::string runId;
    std::string monitorId;
    // This and the plain numbers below have no initialisers, so a report declared without braces
    // holds indeterminate values until each is set.
    JudgeReplayBackend backend;
    std::string model;
    std::int64_t batchSize;
    std::int64_t inputPosts;
    std::int64_t grokStrong;
    std::int64_t grokNotStrong;
    std::int64_t candidateYes;
    std::int64_t candidateNo;
    // "grok:strong×candidate:yes" and its three siblings; only cells with posts.
    std::map<std::string, std::int64_t> confusion;
    double strongPrecision;
    double strongRecall;
    double exactAgreement;
    JudgeReplayHealth health;
    JudgeLatencyStats latency;
    std::vector<JudgeReplayDisagreement> disagreements;
    std::vector<JudgeReplayComparison> comparisons;
    std::string referenceNote;
    std::vector<std::string> errors;

    // Not applied by default: referenceNote stays empty unless the code that fills the report
    // copies this text in.
    static constexpr const char* standardReferenceNote =
        "Audit labels are frozen historical Grok judgments from the RunAudit JSON \u2014 not a "
        "live Grok call. GLM is the only live judge.";

    // The ratios compare exactly as doubles, so a report holding a NaN is not even equal to
    // itself.
    bool operator==(const JudgeReplayReport&) const = default;
};
QY_RECORD(JudgeReplayReport, auditPath, runId, monitorId, backend, model, batchSize, inputPosts,
          grokStrong, grokNotStrong, candidateYes, candidateNo, confusion, strongPrecision,
          strongRecall, exactAgreement, health, latency, disagreements, comparisons, referenceNote,
          errors)

} // namespace quarry
