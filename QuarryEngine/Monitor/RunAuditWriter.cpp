/*
 * Turns the outcome of one judged run into a JSON text, stores it and logs a one-line tally.
 * `write` drives the rest: it counts the verdicts, gets the path from `fileFor` and the bytes from
 * `render`, then writes and logs. Posts and verdicts arrive separately and are joined by post id,
 * once for the tally and once for the rows. No state is kept between calls.
 */
#include "QuarryEngine/Monitor/RunAuditWriter.h"

#include <fstream>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/JSONWriter.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

namespace {

std::string isoOrEmpty(const std::optional<Timestamp>& t) {
    if (!t) return "";
    return t->rfc3339().value_or("");
}

void row(json::Writer& w, const TweetData& post, const std::string& judgment,
         const std::string& reason, const std::string& sourceQuote) {
    w.beginObject();
    w.key("handle");
    w.string(post.handle);
    w.key("judgment");
    w.string(judgment);
    w.key("likes");
    w.integer(post.likes.value_or(0));
    w.key("postId");
    w.string(post.postId);
    w.key("postedAt");
    w.string(isoOrEmpty(post.postedAt));
    w.key("reason");
    w.string(reason);
    w.key("sourceQuote");
    w.string(sourceQuote);
    w.key("text");
    w.string(post.text);
    w.key("views");
    w.integer(post.views.value_or(0));
    w.endObject();
}

// The receipt as the shared encoder gives it; none when it cannot be encoded.
std::optional<boost::json::value> receiptObject(const std::optional<HarvestRunReceipt>& harvest) {
    if (!harvest) return std::nullopt;
    // A receipt that fails to encode must not cost the verdicts, so the exception ends here and
    // `render` just leaves out the `harvest` key.
    try {
        boost::json::value v = CoreJSON::toValue(*harvest);
        if (!v.is_object()) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::string RunAuditWriter::render(const std::string& runId, const std::string& monitorId,
                                   const std::string& query, const std::string& mode,
                                   const std::vector<TweetData>& tweets,
                                   const std::map<std::string, RelevanceDecision>& decisions,
                                   const std::vector<TweetData>& quarantined,
                                   const std::optional<HarvestRunReceipt>& harvest,
                                   Timestamp judgedAt) {
    std::string out;
    json::Writer w(out, " : ");
    w.beginObject();
    w.key("decisions");
    w.beginArray();
    for (const TweetData& post : tweets) {
        auto found = decisions.find(post.postId);
        // A post the judge skipped still gets its row, so the array accounts for each post in
        // `tweets`.
        if (found == decisions.end()) {
            row(w, post, "unknown", "", "");
        } else {
            const RelevanceDecision& d = found->second;
            row(w, post, std::string(rawValue(d.judgment)), d.reason.value_or(""),
                d.sourceQuote.value_or(""));
        }
    }
    // Refused posts follow the judged ones in the same array and are not looked up in `decisions`.
    // With 5 judged and 2 refused posts the array has 7 rows, while `sampled` says 5 and
    // `quarantined` 2.
    for (const TweetData& post : quarantined) row(w, post, "unverifiable", quarantineReason, "");
    w.endArray();
    if (auto receipt = receiptObject(harvest)) {
        w.key("harvest");
        w.value(*receipt);
    }
    w.key("judgedAt");
    w.string(isoOrEmpty(judgedAt));
    w.key("mode");
    w.string(mode);
    w.key("monitorId");
    w.string(monitorId);
    w.key("quarantined");
    w.integer(static_cast<std::int64_t>(quarantined.size()));
    w.key("query");
    w.string(query);
    w.key("runId");
    w.string(runId);
    w.key("sampled");
    w.integer(static_cast<std::int64_t>(tweets.size()));
    w.endObject();
    return out;
}

std::filesystem::path RunAuditWriter::fileFor(const std::filesystem::path& auditFolder,
                                              const std::string& runId) {
    // An id that works as a file name is kept as it is, so the file can be found by its run id. A
    // slash would lead into another folder and a NUL would cut the path short, so such ids, like
    // empty or overlong ones, go through `QuarryPaths::fileName`.
    const bool plain = !runId.empty() && runId.size() <= QuarryPaths::fileNameStemLimit &&
                       runId != "." && runId != ".." && runId.find('/') == std::string::npos &&
                       runId.find('\0') == std::string::npos;
    return auditFolder / ((plain ? runId : QuarryPaths::fileName(runId)) + ".json");
}

std::string RunAuditWriter::write(const std::filesystem::path& auditFolder,
                                  const std::string& runId, const std::string& monitorId,
                                  const std::string& query, const std::string& mode,
                                  const std::vector<TweetData>& tweets,
                                  const std::map<std::string, RelevanceDecision>& decisions,
                                  const std::vector<TweetData>& quarantined,
                                  const std::optional<HarvestRunReceipt>& harvest,
                                  Timestamp judgedAt) {
    std::int64_t strong = 0, weak = 0, noise = 0;
    for (const TweetData& post : tweets) {
        auto found = decisions.find(post.postId);
        // Posts without a verdict enter no tally: with 10 posts and 8 verdicts the line says
        // judged 10, and strong, weak and noise add up to 8.
        if (found == decisions.end()) continue;
        switch (found->second.judgment) {
        case RelevanceJudgment::strong:
            ++strong;
            break;
        case RelevanceJudgment::weak:
            ++weak;
            break;
        case RelevanceJudgment::noise:
            ++noise;
            break;
        }
    }
    const std::filesystem::path file = fileFor(auditFolder, runId);
    QuarryPaths::ensureDirectory(file.parent_path());
    try {
        // Rendered in full before the file is opened, because opening truncates: text that can't
        // be encoded throws here and leaves an earlier file of that name as it was.
        std::string bytes = render(runId, monitorId, query, mode, tweets, decisions, quarantined,
                                   harvest, judgedAt);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    } catch (...) {
        // An audit that cannot be written costs only the file.
    }
    std::string line =
        "monitor=" + monitorId + " judged " + std::to_string(tweets.size()) +
        ": strong=" + std::to_string(strong) + " weak=" + std::to_string(weak) +
        " noise=" + std::to_string(noise) + " quarantined=" + std::to_string(quarantined.size()) +
        " harvest_exec=" + std::to_string(harvest ? harvest->searchCallsExecuted : -1) +
        " \u2192 Logs/runs/" + runId + ".json";
    QYLog::shared().log("run", line);
    return line;
}

} // namespace quarry
