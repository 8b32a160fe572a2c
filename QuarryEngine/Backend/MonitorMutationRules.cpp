/*
 * Turns monitor requests into ids and into fingerprint strings that can be compared with stored
 * ones. The small helpers render a missing optional as an empty string, and the fingerprints list
 * their fields in a fixed order, so equal requests give equal text. Nothing here reads or writes a
 * store.
 */
#include "QuarryEngine/Backend/MonitorMutationRules.h"

#include <vector>

#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Monitor/MonitorTemplateCatalog.h"
#include "QuarryCore/Text/Text.h"

namespace quarry::MonitorMutationRules {

namespace {

template <class E> std::string raw(const std::optional<E>& value) {
    return value ? std::string(rawValue(*value)) : std::string();
}

std::string text(const std::optional<std::string>& value) {
    return value.value_or("");
}

// Keeps three cases apart: not given, on and off. An update that leaves a switch alone therefore
// differs from one that turns it off.
std::string flag(const std::optional<bool>& value) {
    if (!value) return "";
    return *value ? "1" : "0";
}

// Empty fields keep their place: "a", "" and "b" give "a||b".
std::string joined(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '|';
        out += fields[i];
    }
    return out;
}

} // namespace

std::string slug(std::string_view input) {
    const std::string lower = Text::lowercased(input);
    std::string out;
    bool previousWasSeparator = false;
    // Walks code points, not bytes, so a letter of several bytes is kept whole. "Rust & C++ News!"
    // becomes "rust-c-news-" in this loop, and the trim below drops the last dash.
    for (const auto& [codePoint, bytes] : Text::codePoints(lower)) {
        if (Text::isAlphanumericCodePoint(codePoint)) {
            out.append(bytes);
            previousWasSeparator = false;
        } else {
            if (!previousWasSeparator) out += '-';
            previousWasSeparator = true;
        }
    }
    const auto first = out.find_first_not_of('-');
    // Reached for empty input and for input without a letter or digit; it also keeps npos out of
    // the substr below.
    if (first == std::string::npos) return "monitor";
    const auto last = out.find_last_not_of('-');
    return out.substr(first, last - first + 1);
}

std::string monitorId(const MonitorCreateRequest& request) {
    if (request.id) {
        // A given id is only trimmed, not turned into a slug. A blank one counts as absent, so
        // with the name "AI News" the id is "monitor-ai-news".
        std::string trimmed = Text::trimWhitespaceAndNewlines(*request.id);
        if (!trimmed.empty()) return trimmed;
    }
    return "monitor-" + slug(request.name);
}

std::optional<std::string> normalizedMutationId(const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    std::string trimmed = Text::trimWhitespaceAndNewlines(*id);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// The client mutation id is left out because it is the key the fingerprint is stored under, not
// part of the payload compared.
std::string createRequestFingerprint(const MonitorCreateRequest& r) {
    return joined({
        text(r.id),
        text(r.templateId),
        r.name,
        r.find,
        text(r.filters.language),
        std::string(rawValue(r.filters.tweetType)),
        text(r.operators),
        std::string(rawValue(r.schedule.kind)),
        r.notify ? "1" : "0",
        raw(r.emailDelivery),
        raw(r.breadth),
    });
}

// The word "clear" keeps a request that removes the operators apart from one that leaves them
// alone, as both can have an empty operators field.
std::string updateRequestFingerprint(const MonitorUpdateRequest& r) {
    return joined({
        r.id,
        text(r.name),
        text(r.find),
        text(r.operators),
        r.clearOperators ? "clear" : "",
        flag(r.live),
        r.schedule ? std::string(rawValue(r.schedule->kind)) : std::string(),
        flag(r.notify),
        raw(r.emailDelivery),
        raw(r.breadth),
    });
}

bool templateExists(const std::optional<std::string>& templateId) {
    return !templateId || MonitorTemplateCatalog::templateWithId(*templateId).has_value();
}

} // namespace quarry::MonitorMutationRules
