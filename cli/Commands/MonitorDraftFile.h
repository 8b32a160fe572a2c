#pragma once

#include <optional>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Monitor/MonitorCreateRequest.h"

namespace quarry {

// The monitor that `monitor draft` showed last, kept in the support folder's Scratch folder so
// that `monitor create --from-draft` makes exactly that monitor (a second draft of the same words
// may differ when Grok drafts it).
struct MonitorDraftFile {
    /// Keeps `request` as the last draft, replacing the one before; false when it could not be
    /// written.
    static bool save(const QuarryEnvironment& environment, const MonitorCreateRequest& request);
    /// The last draft kept; none when there is none or it cannot be read.
    static std::optional<MonitorCreateRequest> load(const QuarryEnvironment& environment);
};

} // namespace quarry
