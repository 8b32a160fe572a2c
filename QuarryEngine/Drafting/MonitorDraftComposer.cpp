/*
 * Turns a monitor request into a draft, through the Groq service when there is one and by fixed
 * rules otherwise. compose builds the prompt, sends it, decodes the answer and lets validated
 * merge it with the request; with no service, no answer or an unreadable one it goes to fallback,
 * which needs no model. Filters, schedule and notify set by the request win over the answer's, and
 * those win over the defaults. A blank find gives a failed result on both paths.
 */
#include "QuarryEngine/Drafting/MonitorDraftComposer.h"

#include <algorithm>

#include <boost/json/object.hpp>

#include "QuarryCore/JSON/JSONExtract.h"
#include "QuarryCore/Monitor/MonitorDraftRules.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Time/CurrentTimeZone.h"
#include "QuarryCore/Workflow/AgentWorkflowSurface.h"

namespace quarry {

namespace {

MonitorDraftResult findRequired(MonitorDraftSource source, std::optional<std::string> rawAnswer) {
    return MonitorDraftResult::make(false, std::nullopt, std::nullopt, source, std::move(rawAnswer),
                                    ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", "find required"));
}

// Leaves the field alone when nothing was given, so an answer without minLikes keeps the default
// of the chosen breadth.
template <class T> void take(std::optional<T>& field, const std::optional<T>& given) {
    if (given) field = given;
}

} // namespace

MonitorDraftComposer::MonitorDraftComposer(std::optional<GroqReplyService> groq, TimeZone timeZone)
    : groq_(std::move(groq)), timeZone_(std::move(timeZone)) {}

std::string MonitorDraftComposer::prompt(const MonitorDraftRequest& request,
                                         const std::string& timeZone) {
    // The request goes in as serialized JSON, so quotes and line breaks in the find text are
    // escaped and cannot break up the prompt's layout. Filters and schedule are put in as strings,
    // empty when the request has none.
    boost::json::object input{
        {"find", request.find},
        {"breadth", std::string(rawValue(request.breadth))},
        {"filters", request.filters ? CoreJSON::string(*request.filters) : std::string()},
        {"schedule", request.schedule ? CoreJSON::string(*request.schedule) : std::string()},
    };
    // The sample schedule already holds the time zone in use, so a model that copies the sample
    // returns the right one.
    return "You draft a saved X Monitor from one natural-language instruction.\n\nInput JSON:\n" +
           CoreJSON::write(input) +
           "\n\nReturn STRICT JSON and nothing else:\n"
           "{\n"
           "  \"name\": \"2 to 5 word monitor name\",\n"
           "  \"find\": \"one sentence preserving the user's intent\",\n"
           "  \"filters\": {\n"
           "    \"language\": \"en\",\n"
           "    \"tweetType\": \"original\",\n"
           "    \"minLikes\": null,\n"
           "    \"minReposts\": null,\n"
           "    \"minReplies\": null,\n"
           "    \"minViews\": null,\n"
           "    \"excludeWords\": [\"jobs\", \"hiring\"]\n"
           "  },\n"
           "  \"operators\": \"single editable X search query\",\n"
           "  \"schedule\": { \"kind\": \"manual\", \"timezoneIdentifier\": \"" +
           timeZone +
           "\", \"hour\": null, \"minute\": null },\n"
           "  \"notify\": true,\n"
           "  \"warnings\": []\n"
           "}\n"
           "\n"
           "Rules:\n"
           "- This is fast setup only. Do not retrieve X posts.\n"
           "- Name the monitor like a sidebar item, not a sentence.\n"
           "- Write operators for X search: parenthesized OR groups, AND by adjacency.\n"
           "- Capture intent with natural variants. Do not just quote the user's sentence.\n"
           "- Use lang:, -is:retweet, -is:reply, min_faves:, min_retweets:, and min_replies: "
           "when useful.\n"
           "- X does not support min_views:. If views matter, set filters.minViews and mention "
           "it in warnings.\n"
           "- Breadth tight means fewer, higher-intent posts. Balanced is default. Broad means "
           "more recall before Grok relevance filtering.\n"
           "- Prefer original English posts unless the user asks for replies or another language.";
}

std::optional<MonitorDraftPayload> MonitorDraftComposer::decodeAnswer(const std::string& answer) {
    auto payload = JSONExtract::decode<MonitorDraftPayload>(answer);
    // A schedule kind that matches no MonitorScheduleKind makes the whole answer unreadable, so
    // compose falls back instead of keeping the answer's other fields.
    if (payload && payload->schedule && payload->schedule->kind &&
        !enumFromRaw<MonitorScheduleKind>(*payload->schedule->kind))
        return std::nullopt;
    return payload;
}

MonitorDraftResult MonitorDraftComposer::validated(const MonitorDraftPayload& answer,
                                                   const MonitorDraftRequest& request,
                                                   MonitorDraftSource source,
                                                   std::optional<std::string> rawAnswer,
                                                   const std::string& timeZone) {
    // A find that is missing or blank in the answer is replaced by the request's own; only when
    // both are blank does the draft fail.
    std::string find = Text::trimWhitespaceAndNewlines(answer.find.value_or(""));
    if (find.empty()) find = Text::trimWhitespaceAndNewlines(request.find);
    if (find.empty()) return findRequired(source, std::move(rawAnswer));

    MonitorFilters filters = MonitorDraftRules::defaultFilters(request.breadth);
    // The request's filters replace the defaults as a whole, while the answer's are merged field
    // by field: an answer that sets only minLikes to 50 changes that one value and keeps the other
    // defaults.
    if (request.filters) {
        filters = *request.filters;
    } else if (answer.filters) {
        const auto& f = *answer.filters;
        take(filters.language, f.language);
        if (f.tweetType) filters.tweetType = *f.tweetType;
        take(filters.minLikes, f.minLikes);
        take(filters.minReposts, f.minReposts);
        take(filters.minReplies, f.minReplies);
        take(filters.minViews, f.minViews);
        if (f.excludeWords) filters.excludeWords = *f.excludeWords;
    }
    // Exclude words the caller did not give are never words of the find text.
    if (!request.filters)
        filters.excludeWords =
            MonitorDraftRules::excludeWordsOutsideFind(filters.excludeWords, find);

    MonitorSchedule schedule = MonitorDraftRules::defaultSchedule(timeZone);
    if (request.schedule) {
        schedule = *request.schedule;
    } else if (answer.schedule) {
        const auto& s = *answer.schedule;
        // The parsed kind is dereferenced without a check, which relies on decodeAnswer having
        // refused unknown kinds. A payload that comes from elsewhere must meet the same condition.
        if (s.kind) schedule.kind = *enumFromRaw<MonitorScheduleKind>(*s.kind);
        if (s.timezoneIdentifier) schedule.timezoneIdentifier = *s.timezoneIdentifier;
        take(schedule.hour, s.hour);
        take(schedule.minute, s.minute);
    }

    const bool notify = request.notify.value_or(answer.notify.value_or(true));

    // A blank query counts as none, so the sanitizer gets no value rather than an empty string.
    std::optional<std::string> operators;
    if (answer.operators) {
        std::string trimmed = Text::trimWhitespaceAndNewlines(*answer.operators);
        if (!trimmed.empty()) operators = std::move(trimmed);
    }
    // Must follow the merging above, because it works from the final filters and find text. Its
    // warnings join the model's below.
    auto sanitized = MonitorDraftRules::sanitizeOperators(operators, filters, find);

    std::vector<std::string> warnings;
    // The model's warnings come first, then the sanitizer's. Trimming before the comparison merges
    // entries that differ only in outer whitespace: "a", " a " and "" leave a single "a", and the
    // first occurrence sets the order.
    std::vector<std::string> all = answer.warnings.value_or(std::vector<std::string>{});
    all.insert(all.end(), sanitized.warnings.begin(), sanitized.warnings.end());
    for (const auto& w : all) {
        std::string trimmed = Text::trimWhitespaceAndNewlines(w);
        if (trimmed.empty() ||
            std::find(warnings.begin(), warnings.end(), trimmed) != warnings.end())
            continue;
        warnings.push_back(std::move(trimmed));
    }

    // The model's name is outside text: made one line and cut to the bound a create accepts.
    std::string name = Text::trimWhitespaceAndNewlines(Text::singleLine(answer.name.value_or("")));
    // Bytes and characters are both bounded, and a character can take several bytes, so a cut to
    // the character limit may still be too long. Each round then keeps 10 characters fewer: from a
    // limit of 25 the cuts would be 25, 15 and 5. The min stops the unsigned counter at 0 instead
    // of letting it wrap round.
    for (std::size_t keep = AgentWorkflowSurface::monitorNameMaxCharacters;
         keep > 0 && (name.size() > AgentWorkflowSurface::monitorNameMaxBytes ||
                      Text::characterCount(name) > AgentWorkflowSurface::monitorNameMaxCharacters);
         keep -= std::min<std::size_t>(keep, 10))
        name = Text::trimWhitespaceAndNewlines(Text::prefixCharacters(name, keep));
    // Reached with an empty name when the model gave none or only whitespace; the name is then
    // derived from the find text.
    if (name.empty()) name = MonitorDraftRules::name(find);

    // find, filters and schedule are moved from here, so each step that reads them has to stay
    // above.
    MonitorDraft draft{
        std::move(name),     std::move(find), std::move(filters), std::move(sanitized.operators),
        std::move(schedule), notify,          request.breadth,    std::move(warnings)};
    return MonitorDraftResult::make(true, std::move(draft), std::nullopt, source,
                                    std::move(rawAnswer));
}

MonitorDraftResult MonitorDraftComposer::fallback(const MonitorDraftRequest& request,
                                                  std::optional<std::string> rawAnswer,
                                                  std::optional<std::string> warning,
                                                  const std::string& timeZone) {
    std::string find = Text::trimWhitespaceAndNewlines(request.find);
    if (find.empty()) return findRequired(MonitorDraftSource::deterministic, std::move(rawAnswer));
    // Default exclude words that occur in the find text are dropped, as they would work against
    // the search; filters given by the request are taken unchanged.
    MonitorFilters filters = request.filters ? *request.filters : [&] {
        MonitorFilters defaults = MonitorDraftRules::defaultFilters(request.breadth);
        defaults.excludeWords =
            MonitorDraftRules::excludeWordsOutsideFind(defaults.excludeWords, find);
        return defaults;
    }();
    MonitorSchedule schedule =
        request.schedule ? *request.schedule : MonitorDraftRules::defaultSchedule(timeZone);
    // Reads the filters, so it has to run before they are moved into the draft.
    std::string operators = MonitorDraftRules::deterministicOperators(find, filters);
    std::vector<std::string> warnings;
    // Present when the service gave no answer or an unreadable one; a composer without a service
    // passes none.
    if (warning) warnings.push_back(*warning);
    MonitorDraft draft{MonitorDraftRules::name(find),
                       find,
                       std::move(filters),
                       std::move(operators),
                       std::move(schedule),
                       request.notify.value_or(true),
                       request.breadth,
                       std::move(warnings)};
    return MonitorDraftResult::make(true, std::move(draft), std::nullopt,
                                    MonitorDraftSource::deterministic, std::move(rawAnswer));
}

MonitorDraftResult MonitorDraftComposer::compose(const MonitorDraftRequest& request) const {
    // Read once per call and passed on, so the prompt and the default schedule name the same zone
    // even if the system's changes while the model answers.
    const std::string timeZone = timeZone_ ? timeZone_() : currentTimeZoneIdentifier();
    if (!groq_) return fallback(request, std::nullopt, std::nullopt, timeZone);
    GroqReplyAnswer fast = groq_->complete(prompt(request, timeZone));
    if (!fast.answer) return fallback(request, std::nullopt, unavailableWarning, timeZone);
    auto payload = decodeAnswer(*fast.answer);
    // The unreadable text still goes into the result as the raw answer, unlike the case above,
    // where there is none to keep.
    if (!payload) return fallback(request, fast.answer, unreadableWarning, timeZone);
    return validated(*payload, request, MonitorDraftSource::groq, fast.answer, timeZone);
}

} // namespace quarry
