/*
 * Builds one X search query from a request, either by a local rule or by asking a model for a
 * small JSON object and decoding it. suggest() picks the route, and both models get the same text
 * from prompt(). A Groq answer that decodes settles the call through validated(); a missing or
 * undecodable one moves on to grokCompose(). Blank queries and unsuccessful Grok turns end in
 * failed(), which puts the rule's query into the result.
 */
#include "QuarryEngine/Drafting/MonitorOperatorComposer.h"

#include <chrono>

#include "QuarryCore/JSON/JSONExtract.h"
#include "QuarryCore/Monitor/MonitorDraftRules.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Time/Elapsed.h"
#include "QuarryEngine/Grok/GrokPreferences.h"

namespace quarry {

namespace {

// The answer both engines are asked for.
struct OperatorsPayload {
    // The prompt asks for this key by name, so renaming the field means rewording prompt() as
    // well.
    std::string operators;
};
QY_RECORD(OperatorsPayload, operators)

ErrorEnvelope failure(std::string message) {
    return ErrorEnvelope::plain(MonitorOperatorComposer::errorCode, std::move(message), true);
}

// Success is false, yet the query slot is filled by the local rule, and whatever the model did say
// is kept beside the error.
MonitorOperatorSuggestResult failed(const MonitorOperatorSuggestRequest& request,
                                    std::optional<std::string> rawAnswer, ErrorEnvelope error) {
    return MonitorOperatorSuggestResult{
        false, MonitorOperatorComposer::deterministicOperators(request.find, request.filters),
        std::move(rawAnswer), std::move(error), std::nullopt};
}

} // namespace

namespace {

// A turn that cannot be stopped, for callers that never stop one.
StoppableGrokTurn unstoppable(GrokTurn turn) {
    // An empty turn stays empty; once wrapped it would pass for a callable one.
    if (!turn) return {};
    // The stop token is dropped here, so a stop asked of suggest() does not reach a turn that was
    // given as a plain GrokTurn.
    return [turn = std::move(turn)](const GrokAskRequest& request, std::stop_token) {
        return turn(request);
    };
}

} // namespace

MonitorOperatorComposer::MonitorOperatorComposer(GroqReplyService groq,
                                                 StoppableGrokTurn grokFallback,
                                                 EconomyMode economy, DraftingLog log)
    : groq_(std::move(groq)), grok_(std::move(grokFallback)), economy_(std::move(economy)),
      log_(std::move(log)) {}

MonitorOperatorComposer::MonitorOperatorComposer(GroqReplyService groq, GrokTurn grokFallback,
                                                 EconomyMode economy, DraftingLog log)
    : MonitorOperatorComposer(std::move(groq), unstoppable(std::move(grokFallback)),
                              std::move(economy), std::move(log)) {}

// groq_ stays empty, which suggest() takes as the sign to go from the economy check straight to
// Grok.
MonitorOperatorComposer::MonitorOperatorComposer(StoppableGrokTurn grok, EconomyMode economy,
                                                 DraftingLog log)
    : grok_(std::move(grok)), economy_(std::move(economy)), log_(std::move(log)) {}

MonitorOperatorComposer::MonitorOperatorComposer(GrokTurn grok, EconomyMode economy,
                                                 DraftingLog log)
    : MonitorOperatorComposer(unstoppable(std::move(grok)), std::move(economy), std::move(log)) {}

MonitorOperatorComposer::EconomyMode
MonitorOperatorComposer::preferencesEconomyMode(std::filesystem::path preferencesFile) {
    // The closure owns the path, so it does not depend on the caller's copy staying alive.
    return
        [file = std::move(preferencesFile)] { return GrokPreferencesFile::load(file).economyMode; };
}

std::string MonitorOperatorComposer::deterministicOperators(std::string_view find,
                                                            const MonitorFilters& filters) {
    return MonitorDraftRules::deterministicOperators(find, filters);
}

bool MonitorOperatorComposer::shouldUseDeterministic(const MonitorOperatorSuggestRequest& request,
                                                     bool economyMode) {
    // Both conditions must hold: in economy mode a count of 8 gives true and 9 gives false, while
    // with the mode off even one word gives false.
    return economyMode && MonitorDraftRules::wordCount(request.find) <= 8;
}

std::string MonitorOperatorComposer::prompt(const MonitorOperatorSuggestRequest& request) {
    // The find text goes in as it stands and the filters as JSON, since the rules above them refer
    // to what the filters ask for.
    return "Compose ONE X search query capturing the user's intent (meaning, not verbatim "
           "quote).\n"
           "Use parenthesized OR-groups of unquoted keywords; lang:, -is:retweet, -is:reply, "
           "min_faves: when filters ask.\n"
           "No min_views:. Return STRICT JSON only: {\"operators\":\"single query string\"}\n"
           "\n"
           "Find:\n" +
           request.find + "\n\nFilters JSON:\n" + CoreJSON::string(request.filters);
}

MonitorOperatorSuggestResult
MonitorOperatorComposer::validated(const std::string& operators,
                                   const MonitorOperatorSuggestRequest& request,
                                   std::optional<std::string> rawAnswer) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(operators);
    // A decoded answer can still hold a blank query. That is a failure here, and suggest() does
    // not go on to Grok after it.
    if (trimmed.empty())
        return failed(request, std::move(rawAnswer), failure("Empty monitor operators."));
    return MonitorOperatorSuggestResult{true, std::move(trimmed), std::move(rawAnswer),
                                        std::nullopt, std::nullopt};
}

MonitorOperatorSuggestResult
MonitorOperatorComposer::grokCompose(const MonitorOperatorSuggestRequest& request,
                                     const StoppableGrokTurn& grok, std::stop_token stop) {
    GrokAskRequest ask;
    ask.prompt = prompt(request);
    ask.contextId = contextId;
    ask.model = request.model;
    // The request decides this, unlike in ReplyDrafter, where it is always set.
    ask.fresh = request.fresh;
    ask.preferWarm = true;
    ask.enableWebSearch = false;
    ask.allowColdFallback = true;
    ask.callKind = GrokCallKind::compose;
    GrokAskResult turn = grok(ask, stop);
    // The turn's own error is passed on when there is one; the general message only stands in for
    // a missing error.
    if (!turn.success)
        return failed(request, turn.answer,
                      turn.error ? *turn.error : failure("Monitor operator composition failed."));
    // A successful turn may still lack an answer, so the optional is given a default before it is
    // decoded.
    auto payload = JSONExtract::decode<OperatorsPayload>(turn.answer.value_or(""));
    if (!payload)
        return failed(request, turn.answer, failure("Grok returned non-JSON monitor operators."));
    std::string trimmed = Text::trimWhitespaceAndNewlines(payload->operators);
    // The same blank check as in validated(), with a message that names Grok as the source.
    if (trimmed.empty())
        return failed(request, turn.answer, failure("Grok returned empty monitor operators."));
    return MonitorOperatorSuggestResult{true, std::move(trimmed), turn.answer, std::nullopt,
                                        std::nullopt};
}

MonitorOperatorSuggestResult
MonitorOperatorComposer::suggest(const MonitorOperatorSuggestRequest& request,
                                 std::stop_token stop) const {
    // A missing economy function counts as the mode being off; it is tested first because calling
    // an empty std::function throws. The rule's query is a success here and has no raw answer,
    // while the same query out of failed() comes with an error.
    if (shouldUseDeterministic(request, economy_ && economy_()))
        return MonitorOperatorSuggestResult{true,
                                            deterministicOperators(request.find, request.filters),
                                            std::nullopt, std::nullopt, std::nullopt};
    if (!groq_) return grokCompose(request, grok_, stop);

    const auto start = std::chrono::steady_clock::now();
    // This call gets no stop token; `stop` is handed only to the Grok turn.
    GroqReplyAnswer fast = groq_->complete(prompt(request));
    if (fast.answer) {
        if (auto payload = JSONExtract::decode<OperatorsPayload>(*fast.answer)) {
            if (log_)
                log_("compose",
                     "engine=groq ok=true ms=" + std::to_string(millisecondsSince(start)));
            return validated(payload->operators, request, fast.answer);
        }
    }
    // Without an error code the miss means that text arrived but did not decode.
    std::string why = fast.error ? fast.error->code : "decode";
    if (log_) log_("compose", "engine=groq miss (" + why + "); grok fallback");
    return grokCompose(request, grok_, stop);
}

} // namespace quarry
