/*
 * Orders a session listing by last use when it is built, and compares listings with the context id
 * as canonical text and the sessions position by position.
 */
#include "QuarryCore/Grok/GrokSessionsJSON.h"

#include <algorithm>

#include "QuarryCore/Text/Text.h"

namespace quarry {

GrokSessionsJSON GrokSessionsJSON::make(std::optional<std::string> contextId,
                                        std::vector<GrokSessionRecord> sessions) {
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const GrokSessionRecord& a, const GrokSessionRecord& b) {
                         // Must stay strict: with >= two equal times would each sort before the
                         // other, which the sort does not allow.
                         return a.lastUsedAt > b.lastUsedAt;
                     });
    return {std::move(contextId), std::move(sessions)};
}

bool GrokSessionsJSON::operator==(const GrokSessionsJSON& other) const {
    if (contextId.has_value() != other.contextId.has_value()) return false;
    if (contextId && !Text::canonicallyEqual(*contextId, *other.contextId)) return false;
    return sessions == other.sessions;
}

} // namespace quarry
