#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "QuarryCore/Grok/GrokSessionStatus.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// A saved Grok CLI conversation: the vendor's session id under the conversation key that
// continues it. Texts compare as characters, so precomposed and decomposed accents are equal.
struct GrokSessionRecord {
    // The conversation key of saved sessions and pooled warm workers.
    struct Key {
        std::string contextId;
        std::string sourceId;
        std::string modelId;
        std::string workingDir;

        bool operator==(const Key& other) const;
    };

    std::string id;
    std::string contextId;
    std::string sourceId;
    std::string modelId;
    std::string workingDir;
    std::string vendorSessionId;
    Timestamp createdAt;
    Timestamp lastUsedAt;
    std::optional<std::string> lastPrompt;
    GrokSessionStatus status = GrokSessionStatus::active;

    Key key() const { return {contextId, sourceId, modelId, workingDir}; }
    // The status plays no part: an invalidated record still matches its key.
    bool matches(const Key& key) const;
    bool isResumable() const {
        return status == GrokSessionStatus::active && !vendorSessionId.empty();
    }

    bool operator==(const GrokSessionRecord& other) const;
};
QY_RECORD(GrokSessionRecord, id, contextId, sourceId, modelId, workingDir, vendorSessionId,
          createdAt, lastUsedAt, lastPrompt, status)

} // namespace quarry

template <> struct std::hash<quarry::GrokSessionRecord::Key> {
    std::size_t operator()(const quarry::GrokSessionRecord::Key& key) const;
};
