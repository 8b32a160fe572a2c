#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "QuarryCore/Grok/GrokAskRequest.h"
#include "QuarryCore/Grok/GrokAskResult.h"
#include "QuarryCore/Judge/JudgeReplayBackend.h"
#include "QuarryCore/Judge/JudgeReplayReport.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Run/RunAuditRecord.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Judge/ChatCompletionsJudge.h"
#include "QuarryEngine/Judge/JudgeWorkerConfig.h"
#include "QuarryEngine/Judge/JudgeWorkerService.h"

namespace quarry {

// What one replay re-judges, and how.
struct JudgeReplayOptions {
    std::filesystem::path auditPath;
    JudgeReplayBackend backend;
    std::optional<std::string> model;
    // At least 1.
    std::int64_t batchSize;
    // Absent: a placeholder monitor made from the audit.
    std::optional<Monitor> monitor;
    // The judge service's model (QUARRY_JUDGE_MODEL), named when `model` is absent.
    std::string serviceModel = JudgeWorkerConfig::defaultModel;
    // The zone of the placeholder monitor's schedule: the user's (LocalCalendar::of).
    std::string timeZone = "UTC";
    // The installation's identity (InstallIdentity), sent with every judge service batch.
    std::string installId;

    // A batch size below 2 is stored as 1.
    JudgeReplayOptions(std::filesystem::path auditPath, JudgeReplayBackend backend,
                       std::optional<std::string> model, std::int64_t batchSize,
                       std::optional<Monitor> monitor = std::nullopt)
        : auditPath(std::move(auditPath)), backend(backend), model(std::move(model)),
          batchSize(batchSize < 2 ? 1 : batchSize), monitor(std::move(monitor)) {}
};

// Re-judges a stored run audit's labelled posts with the judge service or Grok, batch by batch
// and one call at a time, and compares each verdict with the label frozen at run time. Writes
// nothing; stateless.
class JudgeReplayHarness {
public:
    // One Grok turn, answered by the Grok CLI runtime (`GrokCLIService::ask`); it must return
    // a result for every request and never throw.
    using GrokAsk = std::function<GrokAskResult(const GrokAskRequest&)>;

    JudgeReplayHarness(std::optional<JudgeWorkerService> judgeWorker, GrokAsk grok)
        : judgeWorker_(std::move(judgeWorker)), grok_(std::move(grok)) {}
    // Grok turns through the gateway; judging turns run on agents whose permission requests
    // are refused.
    JudgeReplayHarness(std::optional<JudgeWorkerService> judgeWorker, GrokCLIService grok);
    // The same with a chat-completions judge for the openai backend.
    JudgeReplayHarness(std::optional<JudgeWorkerService> judgeWorker, GrokCLIService grok,
                       std::optional<ChatCompletionsJudge> chat)
        : JudgeReplayHarness(std::move(judgeWorker), std::move(grok)) {
        chat_ = std::move(chat);
    }

    // The audit file decoded, or the description of why it could not be read or decoded.
    static std::variant<RunAuditRecord, std::string> loadAudit(const std::filesystem::path& path);

    // Never throws: every failure ends up in the report's errors.
    JudgeReplayReport replay(const JudgeReplayOptions& options) const;

    // The monitor judged against when the options name none, scheduled in `timeZone`.
    static Monitor stubMonitor(const std::string& id, const std::string& query,
                               const std::string& timeZone);

private:
    std::optional<JudgeWorkerService> judgeWorker_;
    GrokAsk grok_;
    std::optional<ChatCompletionsJudge> chat_;
};

} // namespace quarry
