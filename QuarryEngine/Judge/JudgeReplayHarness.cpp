/*
 * Replays the labelled posts of a stored run audit through one of three judges and scores the
 * yes/no answers against the audit's labels. `replay` loads the audit, builds a prompt per batch,
 * sends it to the chosen backend and hands an answer to `recordVerdicts`, which fills the
 * `Gathered` that the batches share. A failed batch adds an error and the loop goes on, so the
 * final report still covers the labelled posts of that batch. An audit that cannot be loaded or
 * has no labels ends early in `emptyReport`.
 */
#include "QuarryEngine/Judge/JudgeReplayHarness.h"

#include <chrono>
#include <set>
#include <unordered_map>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Judge/JudgePrompt.h"
#include "QuarryEngine/Judge/JudgeWorkerConfig.h"
#include "QuarryEngine/Platform/Files.h"

namespace quarry {

namespace {

using Decision = RunAuditRecord::Decision;

// Continues after the inserted text, so a `to` that contains `from` is not matched again. `from`
// must not be empty: it would match at each position and the loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// What the batches of one replay gathered.
struct Gathered {
    // Post id to "yes" or "no". Posts of a batch that failed get no entry, which `replay` can tell
    // apart from a recorded "no".
    std::unordered_map<std::string, std::string> fits;
    JudgeReplayHealth health{0, 0, 0, 0};
    std::vector<std::int64_t> latencies;
    std::vector<std::string> errors;
};

JudgeReplayReport emptyReport(const JudgeReplayOptions& options, std::string runId,
                              std::string monitorId, std::string error) {
    JudgeReplayReport report{};
    report.auditPath = options.auditPath.string();
    report.runId = std::move(runId);
    report.monitorId = std::move(monitorId);
    report.backend = options.backend;
    report.model = options.model.value_or(options.serviceModel);
    report.batchSize = options.batchSize;
    report.health = {0, 0, 0, 0};
    report.latency = JudgeLatencyStats::from({});
    report.referenceNote = JudgeReplayReport::standardReferenceNote;
    report.errors = {std::move(error)};
    return report;
}

std::optional<JudgePrompt::Example> firstExample(const std::vector<Decision>& labelled,
                                                 std::string_view judgment, bool fit) {
    for (const auto& d : labelled)
        if (d.judgment == judgment) return JudgePrompt::Example{d.text, d.reason, fit};
    return std::nullopt;
}

// Records one batch's verdicts: those for its own posts become fits, others are dropped, and
// its posts without a verdict count as "no".
void recordVerdicts(const std::string& answer, const std::vector<TweetData>& batch,
                    std::size_t number, Gathered& out) {
    auto verdicts = JudgePrompt::parseVerdicts(answer);
    // An empty map means neither answer shape could be read. The posts then get no entry in
    // `fits`, rather than a "no" each, and the batch counts as failed.
    if (verdicts.empty()) {
        out.errors.push_back("batch " + std::to_string(number) + ": unparseable answer");
        ++out.health.parseFailedBatches;
        return;
    }
    std::set<std::string> ids;
    for (const auto& post : batch) ids.insert(post.postId);
    // For a batch of a, b and c answered with a: yes, b: no and x: yes, `parsed` rises by 2 and
    // `extraVerdict` by 1; the loop below then gives c a "no" and raises `verdictMissing` by 1.
    for (const auto& [id, fit] : verdicts) {
        if (ids.contains(id)) {
            out.fits[id] = fit;
            ++out.health.parsed;
        } else {
            ++out.health.extraVerdict;
        }
    }
    for (const auto& post : batch) {
        if (verdicts.contains(post.postId)) continue;
        ++out.health.verdictMissing;
        out.fits[post.postId] = "no";
    }
}

} // namespace

// Moves the service into the callable, which then owns it, so `replay` sees the same `GrokAsk`
// type whichever constructor was used. `chat_` stays empty unless the constructor that delegates
// here sets it.
JudgeReplayHarness::JudgeReplayHarness(std::optional<JudgeWorkerService> judgeWorker,
                                       GrokCLIService grok)
    : judgeWorker_(std::move(judgeWorker)),
      grok_([grok = std::move(grok)](const GrokAskRequest& request) { return grok.ask(request); }) {
}

std::variant<RunAuditRecord, std::string>
JudgeReplayHarness::loadAudit(const std::filesystem::path& path) {
    FileReadResult file = Files::read(path);
    if (!file.ok()) {
        // A read can fail without an error object; the text then falls back to the wording for a
        // missing file.
        std::string reason = file.error ? file.error->message : "No such file or directory";
        return "cannot read " + path.string() + ": " + reason;
    }
    try {
        return CoreJSON::decode<RunAuditRecord>(file.bytes);
    } catch (const std::exception& e) {
        return std::string("cannot decode ") + path.string() + ": " + e.what();
    }
}

Monitor JudgeReplayHarness::stubMonitor(const std::string& id, const std::string& query,
                                        const std::string& timeZone) {
    Timestamp now = Timestamp::now();
    Monitor monitor{};
    monitor.id = id;
    // "monitor-quarry-solar-news" becomes "solar-news" and then "solar news". The prefix must go
    // first: once its hyphens are spaces it would no longer match.
    monitor.name = replaceAll(replaceAll(id, "monitor-quarry-", ""), "-", " ");
    monitor.find = "Replay harness monitor for " + id;
    monitor.filters = MonitorFilters{
        "en", TweetType::original, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}};
    if (!query.empty()) monitor.operators = query;
    monitor.schedule = MonitorSchedule{MonitorScheduleKind::manual,
                                       timeZone,
                                       std::nullopt,
                                       std::nullopt,
                                       true,
                                       std::nullopt,
                                       std::nullopt};
    monitor.notify = true;
    monitor.live = true;
    monitor.createdAt = now;
    monitor.updatedAt = now;
    monitor.revision = 1;
    return monitor;
}

JudgeReplayReport JudgeReplayHarness::replay(const JudgeReplayOptions& options) const {
    auto loaded = loadAudit(options.auditPath);
    if (auto* error = std::get_if<std::string>(&loaded))
        return emptyReport(options, "", "", "failed to load audit: " + *error);
    const RunAuditRecord& audit = std::get<RunAuditRecord>(loaded);
    const std::vector<Decision> labelled = audit.labeledDecisions();
    if (labelled.empty())
        return emptyReport(options, audit.runId, audit.monitorId,
                           "audit has no strong/weak/noise labels");

    const Monitor monitor =
        options.monitor.value_or(stubMonitor(audit.monitorId, audit.query, options.timeZone));
    std::vector<TweetData> posts;
    std::unordered_map<std::string, std::string> labels;
    for (const auto& d : labelled) {
        TweetData post{};
        post.postId = d.postId;
        post.handle = d.handle;
        post.text = d.text;
        post.likes = d.likes;
        post.views = d.views;
        posts.push_back(std::move(post));
        // Keyed by post id, so when an id occurs twice the later label is the one both occurrences
        // are scored against.
        labels[d.postId] = d.judgment;
    }
    // A model named in the options wins; otherwise the name depends on the backend, and is empty
    // for openai when no chat judge is configured.
    const std::string model = options.model.value_or(
        options.backend == JudgeReplayBackend::grok     ? std::string("grok-build")
        : options.backend == JudgeReplayBackend::openai ? (chat_ ? chat_->model() : std::string())
                                                        : options.serviceModel);
    // The bad example comes from a noise post if there is one and otherwise from a weak one;
    // without a matching label the prompt goes without that example.
    const auto good = firstExample(labelled, "strong", true);
    auto bad = firstExample(labelled, "noise", false);
    if (!bad) bad = firstExample(labelled, "weak", false);

    Gathered gathered;
    const auto size = static_cast<std::size_t>(options.batchSize);
    // Ten posts with a batch size of 4 start at 0, 4 and 8, and `std::min` ends the last range at
    // 10. The size must be at least 1, which the options' constructor sees to, or `start` would
    // not advance.
    for (std::size_t start = 0, index = 0; start < posts.size(); start += size, ++index) {
        std::vector<TweetData> batch(
            posts.begin() + static_cast<std::ptrdiff_t>(start),
            posts.begin() + static_cast<std::ptrdiff_t>(std::min(start + size, posts.size())));
        const std::size_t number = index + 1;
        const std::string label = "batch " + std::to_string(number) + ": ";
        std::string prompt =
            JudgePrompt::build(monitor, batch, static_cast<std::int64_t>(index), good, bad);
        std::optional<std::string> answer;

        if (options.backend == JudgeReplayBackend::judgeWorker) {
            if (!judgeWorker_) {
                // Skips the batch without a call, so the error is repeated for each batch and the
                // posts end up without a verdict.
                gathered.errors.push_back("judge worker not configured");
                ++gathered.health.parseFailedBatches;
                continue;
            }
            JudgeWorkerBatchRequest request;
            request.installId = options.installId;
            request.monitorId = monitor.id;
            request.findFingerprint = JudgePrompt::findFingerprint(monitor.find);
            request.prompt = std::move(prompt);
            for (const auto& post : batch) request.postIds.push_back(post.postId);
            request.priority = index == 0 ? JudgeWorkerPriority::fast : JudgeWorkerPriority::slow;
            request.model = options.model;
            JudgeWorkerBatchOutcome outcome = judgeWorker_->judgeBatch(request);
            if (outcome.success && outcome.answer) {
                gathered.latencies.push_back(outcome.latencyMs);
                answer = std::move(outcome.answer);
            } else {
                gathered.errors.push_back(label + (outcome.error
                                                       ? outcome.error->message
                                                       : std::string("judge worker failed")));
                ++gathered.health.parseFailedBatches;
            }
        } else if (options.backend == JudgeReplayBackend::openai) {
            if (!chat_) {
                gathered.errors.push_back("OpenAI-compatible judge not configured (quarryctl "
                                          "judge backend set openai --base-url URL --model M)");
                ++gathered.health.parseFailedBatches;
                continue;
            }
            const auto began = std::chrono::steady_clock::now();
            ChatCompletionsJudge::Completion completion = chat_->complete(prompt);
            // A truncated answer is refused even though it has content, because posts whose
            // verdicts were cut off could otherwise be counted as "no".
            if (completion.content && !completion.truncated) {
                gathered.latencies.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - began)
                                                 .count());
                answer = std::move(completion.content);
            } else {
                gathered.errors.push_back(
                    label + (completion.error ? completion.error->message
                                              : std::string("the answer was cut off for length; "
                                                            "try a smaller --batch")));
                ++gathered.health.parseFailedBatches;
            }
        } else {
            GrokAskRequest request;
            request.prompt = std::move(prompt);
            request.contextId = "monitor-relevance:" + monitor.id;
            request.model = model;
            // True only for the first batch, whose prompt carries the examples; the later ones
            // send the same `contextId` without asking for a fresh start.
            request.fresh = index == 0;
            request.preferWarm = true;
            request.enableWebSearch = false;
            request.allowColdFallback = true;
            request.callKind = GrokCallKind::judge;
            const auto began = std::chrono::steady_clock::now();
            std::optional<GrokAskResult> result;
            // Calling an empty `std::function` would throw `std::bad_function_call`; skipping it
            // leaves `result` empty and the batch is recorded as failed.
            if (grok_) result = grok_(request);
            if (result && result->success && result->answer) {
                gathered.latencies.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - began)
                                                 .count());
                answer = std::move(result->answer);
            } else {
                gathered.errors.push_back(label + (result && result->error
                                                       ? result->error->message
                                                       : std::string("grok failed")));
                ++gathered.health.parseFailedBatches;
            }
        }
        // A failed call has already raised `parseFailedBatches`, so a batch is counted there once
        // at most.
        if (answer) recordVerdicts(*answer, batch, number, gathered);
    }

    JudgeReplayReport report{};
    report.auditPath = options.auditPath.string();
    report.runId = audit.runId;
    report.monitorId = audit.monitorId;
    report.backend = options.backend;
    report.model = model;
    report.batchSize = options.batchSize;
    std::int64_t agreements = 0, truePositives = 0;
    for (const auto& d : labelled) {
        auto labelIt = labels.find(d.postId);
        const std::string auditLabel = labelIt == labels.end() ? "noise" : labelIt->second;
        // Only "strong" is a positive label: weak and noise posts both expect a "no".
        const bool strong = auditLabel == "strong";
        ++(strong ? report.grokStrong : report.grokNotStrong);
        auto fitIt = gathered.fits.find(d.postId);
        // A post without a verdict is scored as "no": it counts as a miss if its label is strong
        // and as agreement if not.
        const std::string fit = fitIt == gathered.fits.end() ? "no" : fitIt->second;
        if (fit == "yes") ++report.candidateYes;
        const bool agree = fit == (strong ? "yes" : "no");
        if (agree) ++agreements;
        if (strong && fit == "yes") ++truePositives;
        // Gives keys such as "grok:not×candidate:yes"; the left side is the audit's label
        // whichever backend answered.
        ++report.confusion[std::string("grok:") + (strong ? "strong" : "not") +
                           "\u00D7candidate:" + fit];
        report.comparisons.push_back(
            {d.postId, d.handle, d.text, auditLabel, d.reason, fit, agree});
        // A disagreement keeps at most 120 characters of the text and leaves the fit absent for a
        // post that got no verdict, so a failed batch can be told from a real "no".
        if (!agree)
            report.disagreements.push_back(
                {d.postId, d.handle, Text::prefixCharacters(d.text, 120), auditLabel, d.reason,
                 fitIt == gathered.fits.end() ? std::nullopt
                                              : std::optional<std::string>(fitIt->second)});
    }
    report.inputPosts = static_cast<std::int64_t>(labelled.size());
    report.candidateNo = report.inputPosts - report.candidateYes;
    // Returns 0 for an empty whole, so that a judge that never says yes gets a precision of 0.0
    // instead of a division by zero.
    auto ratio = [](std::int64_t part, std::int64_t whole) {
        return whole < 1 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
    };
    // Five posts, two of them strong, with a yes for both and for one other give a precision of
    // 2/3, a recall of 2/2 and an agreement of 4/5.
    report.strongPrecision = ratio(truePositives, report.candidateYes);
    report.strongRecall = ratio(truePositives, report.grokStrong);
    report.exactAgreement = ratio(agreements, report.inputPosts);
    report.health = gathered.health;
    report.latency = JudgeLatencyStats::from(gathered.latencies);
    report.referenceNote = JudgeReplayReport::standardReferenceNote;
    report.errors = std::move(gathered.errors);
    return report;
}

} // namespace quarry
