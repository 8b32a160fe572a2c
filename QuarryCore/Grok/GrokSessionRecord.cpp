/*
 * Compares and hashes session records by canonical text equality. The key's equality and its hash
 * cover the same four fields, and they must stay in step: a field compared but not hashed only
 * adds collisions, while one hashed but not compared would give equal keys different hashes.
 */
#include "QuarryCore/Grok/GrokSessionRecord.h"

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

bool same(const std::string& a, const std::string& b) {
    return Text::canonicallyEqual(a, b);
}

bool same(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Two absent texts are equal, but an absent text differs from an empty one.
    if (!a || !b) return a.has_value() == b.has_value();
    return same(*a, *b);
}

} // namespace

bool GrokSessionRecord::Key::operator==(const Key& other) const {
    return same(contextId, other.contextId) && same(sourceId, other.sourceId) &&
           same(modelId, other.modelId) && same(workingDir, other.workingDir);
}

bool GrokSessionRecord::matches(const Key& k) const {
    return key() == k;
}

bool GrokSessionRecord::operator==(const GrokSessionRecord& other) const {
    return same(id, other.id) && key() == other.key() &&
           same(vendorSessionId, other.vendorSessionId) && createdAt == other.createdAt &&
           lastUsedAt == other.lastUsedAt && same(lastPrompt, other.lastPrompt) &&
           status == other.status;
}

} // namespace quarry

std::size_t std::hash<quarry::GrokSessionRecord::Key>::operator()(
    const quarry::GrokSessionRecord::Key& key) const {
    // Hash the composed forms so that keys equal as characters hash alike.
    std::size_t h = 0;
    // The multiplication comes before the xor and makes the field order count, so swapping two ids
    // normally changes the hash.
    for (const std::string* field : {&key.contextId, &key.sourceId, &key.modelId, &key.workingDir})
        h = h * 1000003u ^ std::hash<std::string>{}(quarry::Text::nfc(*field));
    return h;
}
