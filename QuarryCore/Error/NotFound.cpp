/*
 * Builds the errors for missing records. The public functions each pick a code and a message
 * prefix, and one shared helper joins the prefix to the id and fetches the advice through
 * ErrorEnvelope::fromCatalog.
 */
#include "QuarryCore/Error/NotFound.h"

#include <string>

namespace quarry {

namespace {

ErrorEnvelope notFound(const char* code, const char* what, std::string_view id) {
    // The id goes in unchanged: lead("a1") gives "Lead not found: a1".
    return ErrorEnvelope::fromCatalog(code, std::string(what) + std::string(id));
}

} // namespace

ErrorEnvelope NotFound::post(std::string_view id) {
    return notFound("POST_NOT_FOUND", "Caught post not found: ", id);
}

ErrorEnvelope NotFound::lead(std::string_view id) {
    return notFound("LEAD_NOT_FOUND", "Lead not found: ", id);
}

ErrorEnvelope NotFound::leadAccount(std::string_view idOrHandle) {
    return notFound("LEAD_ACCOUNT_NOT_FOUND", "Lead account not found: ", idOrHandle);
}

ErrorEnvelope NotFound::monitor(std::string_view id) {
    return notFound("MONITOR_NOT_FOUND", "Monitor not found: ", id);
}

ErrorEnvelope NotFound::monitorTemplate(std::string_view id) {
    return notFound("MONITOR_TEMPLATE_NOT_FOUND", "Monitor template not found: ", id);
}

ErrorEnvelope NotFound::run(std::string_view idOrSurface) {
    return notFound("RUN_NOT_FOUND", "Run not found: ", idOrSurface);
}

// Shares its code with run(), so only the message tells the two apart.
ErrorEnvelope NotFound::cachedRun(std::string_view surface) {
    return notFound("RUN_NOT_FOUND", "Cached run not found for ", surface);
}

// This code has no catalogue row, so the envelope carries the message without advice.
ErrorEnvelope NotFound::helpTopic(std::string_view id) {
    return notFound("HELP_TOPIC_NOT_FOUND", "unknown help topic: ", id);
}

} // namespace quarry
