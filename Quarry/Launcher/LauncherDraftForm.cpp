/*
 * Converts between a drafted monitor and the launcher's text fields: from() writes optional
 * numbers and the word list out as text, and createRequest() trims and parses the text back into a
 * request.
 */
#include "Quarry/Launcher/LauncherDraftForm.h"

#include "Quarry/Monitors/MonitorEditorDraft.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

std::string formNumberText(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string();
}

// Lets a blank field travel as "not set" instead of as an empty string.
std::optional<std::string> formNonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

} // namespace

LauncherDraftForm LauncherDraftForm::from(const MonitorDraft& draft) {
    LauncherDraftForm form;
    form.name = draft.name;
    form.find = draft.find;
    form.operators = draft.operators;
    // A draft without a language must clear the field, or the form's default "en" would remain.
    form.language = draft.filters.language.value_or("");
    form.minReplies = formNumberText(draft.filters.minReplies);
    form.minViews = formNumberText(draft.filters.minViews);
    form.excludeWords.clear();
    for (const auto& word : draft.filters.excludeWords) {
        // {"jobs", "hiring"} becomes "jobs, hiring", with no comma before the first word.
        if (!form.excludeWords.empty()) form.excludeWords += ", ";
        form.excludeWords += word;
    }
    form.tweetType = draft.filters.tweetType;
    form.breadth = draft.breadth;
    return form;
}

MonitorCreateRequest LauncherDraftForm::createRequest(const std::string& timeZone) const {
    // Filled by position, so the order must follow the fields of MonitorFilters. Operators and
    // language that hold only blanks end up unset, whereas name and find are sent even when empty.
    MonitorFilters filters{formNonEmpty(Text::trimWhitespaceAndNewlines(language)),
                           tweetType,
                           std::nullopt,
                           std::nullopt,
                           MonitorEditorDraft::minimumValue(minReplies),
                           MonitorEditorDraft::minimumValue(minViews),
                           MonitorEditorDraft::excludeWordList(excludeWords)};
    return MonitorCreateRequest{
        std::nullopt,
        std::nullopt,
        Text::trimWhitespaceAndNewlines(name),
        Text::trimWhitespaceAndNewlines(find),
        std::move(filters),
        formNonEmpty(Text::trimWhitespaceAndNewlines(operators)),
        MonitorEditorDraft::scheduleFor(MonitorScheduleKind::manual, timeZone),
        true,
        std::nullopt,
        breadth,
        std::nullopt};
}

} // namespace quarry
