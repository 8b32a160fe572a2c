#pragma once

#include <string_view>

#include "QuarryCore/Error/ErrorEnvelope.h"

namespace quarry {

// The catalogued answer for a record that is not there, one code and one message per kind of
// record, so that every front end says the same thing of the same missing record.
struct NotFound {
    static ErrorEnvelope post(std::string_view id);
    static ErrorEnvelope lead(std::string_view id);
    static ErrorEnvelope leadAccount(std::string_view idOrHandle);
    static ErrorEnvelope monitor(std::string_view id);
    static ErrorEnvelope monitorTemplate(std::string_view id);
    static ErrorEnvelope run(std::string_view idOrSurface);
    static ErrorEnvelope cachedRun(std::string_view surface);
    static ErrorEnvelope helpTopic(std::string_view id);
};

} // namespace quarry
