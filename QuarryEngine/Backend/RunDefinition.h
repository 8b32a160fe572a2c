#pragma once

#include <string>

#include "QuarryCore/Run/ReadDerivation.h"
#include "QuarryCore/Run/RunDefinitionFingerprint.h"
#include "QuarryCore/Run/RunDefinitionHasher.h"
#include "QuarryCore/Run/RunRequest.h"

namespace quarry {

// The definition a refresh job is stored with: the search fingerprint of its query, or "unknown"
// with the surface's own text for a run without parameters.
inline RunDefinitionFingerprint runDefinition(const RunRequest& request) {
    if (request.params.search)
        return RunDefinitionHasher::fingerprint(request.params.search->query);
    return RunDefinitionFingerprint{std::string(ReadDerivation::unknownDefinitionHash),
                                    request.surface.rawValue};
}

} // namespace quarry
