#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Grok/GrokAskRequest.h"
#include "QuarryCore/Grok/GrokAskResult.h"
#include "QuarryCore/Judge/JudgeBackendStatus.h"
#include "QuarryEngine/Judge/ChatCompletionsJudge.h"
#include "QuarryEngine/Judge/JudgeSelection.h"
#include "QuarryEngine/Judge/RelevanceJudge.h"

namespace quarry {

// Makes the relevance judge of one run from the judge settings, the environment and the stored
// API key as they are when the run starts: the judge service, the user's Grok CLI or an
// OpenAI-compatible endpoint. A value: copies share their parts; safe on any thread.
class JudgeBackends {
public:
    // One Grok turn; stopping the token ends it.
    using GrokAsk = std::function<GrokAskResult(const GrokAskRequest&, std::stop_token)>;

    struct Parts {
        GrokAsk grok;
        // The chat-completions key from the vault; none when none is stored.
        std::function<std::optional<std::string>()> storedKey;
        // Whether economy mode is on.
        std::function<bool()> economyMode;
        // Settings/judge.json of the support folder.
        std::filesystem::path settingsFile;
        // Absent: read from `process`.
        std::function<JudgeEnvironment()> environment;
        // Absent: the HTTP client.
        ChatCompletionsJudge::Session session;
        // The variables the judge service is configured by (QUARRY_JUDGE_*), and those
        // `environment` reads when it is absent.
        QuarryEnvironment process;
        // The host saved with the key; none when none was saved with it.
        std::function<std::optional<std::string>()> storedKeyHost;
    };

    explicit JudgeBackends(Parts parts);

    // The settings, the environment and the key read now.
    JudgeSelection selection() const;
    // The judge of one run.
    RelevanceJudge forRun() const { return judgeFor(selection()); }
    RelevanceJudge judgeFor(const JudgeSelection& selection) const;
    // The record `judge backend --json` prints.
    JudgeBackendStatus status() const;

    // One batch as a Grok turn on an agent that refuses every permission request; counted in
    // the Grok figures like any turn. Failures name the Grok CLI.
    static RelevanceJudgeResult judgeThroughGrok(const RelevanceJudgeRequest& request,
                                                 const GrokAsk& grok, bool economyMode,
                                                 std::stop_token stop);
    // The turn the Grok judge asks for a batch.
    static GrokAskRequest grokRequest(const RelevanceJudgeRequest& request, bool economyMode);
    // The chat-completions judge of a selection, or why there is none.
    Result<ChatCompletionsJudge> chatCompletions(const JudgeSelection& selection) const;

private:
    Parts parts_;
};

} // namespace quarry
