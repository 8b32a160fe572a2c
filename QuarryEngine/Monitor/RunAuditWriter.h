#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Post/RelevanceDecision.h"
#include "QuarryCore/Post/TweetData.h"
#include "QuarryCore/Run/HarvestRunReceipt.h"

namespace quarry {

// Writes the audit file of one monitor run, Logs/runs/<run id>.json under the support folder:
// every post the run judged with its verdict ("unknown" when the judge gave none), every post
// the assembly gate refused ("unverifiable"), and the harvest receipt. The file is what the
// judge replay harness reads back as a RunAuditRecord. Nothing here fails the run: a folder,
// encoding or write failure only loses the file, and the summary line is logged in every case.
struct RunAuditWriter {
    static constexpr const char* quarantineReason =
        "failed assembly gate (source-fidelity or out-of-window)";

    // The file's exact bytes (sorted keys, two-space indents, " : " between key and value).
    // Throws json::EncodeError for text that is not valid UTF-8.
    static std::string render(const std::string& runId, const std::string& monitorId,
                              const std::string& query, const std::string& mode,
                              const std::vector<TweetData>& tweets,
                              const std::map<std::string, RelevanceDecision>& decisions,
                              const std::vector<TweetData>& quarantined,
                              const std::optional<HarvestRunReceipt>& harvest, Timestamp judgedAt);

    // The file's path for a run id in the runs folder (Logs/runs of the support folder); a run
    // id that could step out of it is made into a plain file name.
    static std::filesystem::path fileFor(const std::filesystem::path& auditFolder,
                                         const std::string& runId);

    // Renders, writes (one plain write, replacing a file of that name) and logs; returns the
    // line it logged.
    static std::string write(const std::filesystem::path& auditFolder, const std::string& runId,
                             const std::string& monitorId, const std::string& query,
                             const std::string& mode, const std::vector<TweetData>& tweets,
                             const std::map<std::string, RelevanceDecision>& decisions,
                             const std::vector<TweetData>& quarantined,
                             const std::optional<HarvestRunReceipt>& harvest,
                             Timestamp judgedAt = Timestamp::now());
};

} // namespace quarry
