#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One run audit file (Logs/runs/<run id>.json): what a monitor run judged, post by post, with
// the labels frozen at run time. The replay harness re-judges its labelled rows. Keys the record
// does not know are ignored when read.
struct RunAuditRecord {
    // One post of the run, judged or refused by the assembly gate.
    struct Decision {
        std::string postId;
        std::string handle;
        std::string text;
        // "strong", "weak" or "noise"; "unknown" for a post without a decision and
        // "unverifiable" for a refused one.
        std::string judgment;
        std::optional<std::string> reason;
        std::optional<std::string> sourceQuote;
        std::optional<std::string> postedAt;
        std::optional<std::int64_t> likes;
        std::optional<std::int64_t> views;

        bool operator==(const Decision&) const = default;
    };

    std::string runId;
    std::string monitorId;
    // The X query the run harvested with.
    std::string query;
    // "incremental" or "window".
    std::optional<std::string> mode;
    std::optional<std::string> judgedAt;
    // Posts that went to judging (refused ones not counted).
    std::optional<std::int64_t> sampled;
    std::vector<Decision> decisions;
    // Posts the assembly gate refused.
    std::optional<std::int64_t> quarantined;
    // The run's harvest receipt, kept as the file holds it so that a receipt this build cannot
    // read never keeps the rest of the audit from loading.
    std::optional<boost::json::object> harvest;

    // The rows judged "strong", "weak" or "noise" (exactly), in file order.
    std::vector<Decision> labeledDecisions() const {
        std::vector<Decision> out;
        for (const auto& d : decisions)
            if (d.judgment == "strong" || d.judgment == "weak" || d.judgment == "noise")
                out.push_back(d);
        return out;
    }

    bool operator==(const RunAuditRecord&) const = default;
};
QY_RECORD(RunAuditRecord::Decision, postId, handle, text, judgment, reason, sourceQuote, postedAt,
          likes, views)
QY_RECORD(RunAuditRecord, runId, monitorId, query, mode, judgedAt, sampled, decisions, quarantined,
          harvest)

} // namespace quarry
