#pragma once

#include <string>
#include <string_view>

#include "QuarryCore/Run/RunContext.h"
#include "QuarryCore/Run/RunDefinitionFingerprint.h"

namespace quarry {

// The one stable hash of the system (definition hashes, harvest cache keys, cluster ids,
// notification and result content ids) and the fingerprint of a run definition.
struct RunDefinitionHasher {
    // 64-bit FNV-1a over the bytes as stored, as 16 lower-case hexadecimal digits.
    static std::string stableHash(std::string_view text);
    // "search|" and the trimmed query; surface, model and schema version take no part.
    static RunDefinitionFingerprint fingerprint(const RunContext& context);
    // The fingerprint of a search query alone (what `fingerprint` computes from a context).
    static RunDefinitionFingerprint fingerprint(std::string_view query);
};

} // namespace quarry
