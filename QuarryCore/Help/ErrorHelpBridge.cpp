/*
 * Leads from an error code to its help topic in two steps that callers can chain, since the second
 * accepts an absent reference.
 */
#include "QuarryCore/Help/ErrorHelpBridge.h"

#include "QuarryCore/Error/ErrorCatalog.h"
#include "QuarryCore/Help/HelpTopicId.h"

namespace quarry::ErrorHelpBridge {

std::optional<std::string> helpRef(std::string_view errorCode) {
    auto row = ErrorCatalog::find(errorCode);
    if (!row) return std::nullopt;
    return row->helpRef;
}

std::optional<std::string> topicId(const std::optional<std::string>& reference) {
    // The prefix must match exactly, case included.
    if (!reference || !reference->starts_with(HelpTopicId::referencePrefix)) return std::nullopt;
    return reference->substr(HelpTopicId::referencePrefix.size());
}

} // namespace quarry::ErrorHelpBridge
