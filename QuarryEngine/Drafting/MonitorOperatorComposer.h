#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "QuarryCore/Monitor/MonitorFilters.h"
#include "QuarryCore/Monitor/MonitorOperatorSuggestRequest.h"
#include "QuarryCore/Monitor/MonitorOperatorSuggestResult.h"
#include "QuarryEngine/Drafting/DraftingHooks.h"
#include "QuarryEngine/Reply/GroqReplyService.h"

namespace quarry {

// Writes a monitor's X search query from its find text and filters. Engines in order: the
// local rule in economy mode for a short find text, the fast reply service when there is a
// client, then Grok. Every failed result still carries the deterministic query, so a caller
// that needs a query always has one. Never throws; an immutable value, safe from any thread.
class MonitorOperatorComposer {
public:
    // Whether economy mode is on now (the Grok preferences); asked at every call.
    using EconomyMode = std::function<bool()>;
    // Economy mode as the Grok preferences file says, read at every call.
    static EconomyMode preferencesEconomyMode(std::filesystem::path preferencesFile);

    // Economy, then the fast reply service, then Grok.
    MonitorOperatorComposer(GroqReplyService groq, StoppableGrokTurn grokFallback,
                            EconomyMode economy, DraftingLog log = defaultDraftingLog());
    MonitorOperatorComposer(GroqReplyService groq, GrokTurn grokFallback, EconomyMode economy,
                            DraftingLog log = defaultDraftingLog());
    // Economy, then Grok.
    MonitorOperatorComposer(StoppableGrokTurn grok, EconomyMode economy,
                            DraftingLog log = defaultDraftingLog());
    MonitorOperatorComposer(GrokTurn grok, EconomyMode economy,
                            DraftingLog log = defaultDraftingLog());

    // Stopping `stop` ends the Grok turn under way; the result is then a failure.
    MonitorOperatorSuggestResult suggest(const MonitorOperatorSuggestRequest& request,
                                         std::stop_token stop = {}) const;

    static std::string deterministicOperators(std::string_view find, const MonitorFilters& filters);
    // Economy mode is on and the find text has 8 words or fewer.
    static bool shouldUseDeterministic(const MonitorOperatorSuggestRequest& request,
                                       bool economyMode);
    static std::string prompt(const MonitorOperatorSuggestRequest& request);
    static MonitorOperatorSuggestResult grokCompose(const MonitorOperatorSuggestRequest& request,
                                                    const StoppableGrokTurn& grok,
                                                    std::stop_token stop = {});
    static MonitorOperatorSuggestResult validated(const std::string& operators,
                                                  const MonitorOperatorSuggestRequest& request,
                                                  std::optional<std::string> rawAnswer);

    static constexpr const char* contextId = "monitor-operators";
    static constexpr const char* errorCode = "MONITOR_OPERATORS_FAILED";

private:
    std::optional<GroqReplyService> groq_;
    StoppableGrokTurn grok_;
    EconomyMode economy_;
    DraftingLog log_;
};

} // namespace quarry
