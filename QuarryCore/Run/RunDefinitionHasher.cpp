/*
 * Turns text into a fixed-width hash and builds a run definition's fingerprint from its trimmed
 * query, so queries that differ only in outer whitespace share one fingerprint.
 */
#include "QuarryCore/Run/RunDefinitionHasher.h"

#include <cstdint>

#include "QuarryCore/Text/Text.h"

namespace quarry {

std::string RunDefinitionHasher::stableHash(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Filled from the last digit back, so leading zeros stay and even a small hash has 16
    // characters.
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = digits[hash & 0xf];
        hash >>= 4;
    }
    return out;
}

RunDefinitionFingerprint RunDefinitionHasher::fingerprint(std::string_view query) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(query);
    return RunDefinitionFingerprint{stableHash("search|" + trimmed), trimmed};
}

RunDefinitionFingerprint RunDefinitionHasher::fingerprint(const RunContext& context) {
    return fingerprint(context.source.query);
}

} // namespace quarry
