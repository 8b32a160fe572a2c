#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// Learn the user's voice from the public X activity of `handle`.
struct VoiceBootstrapRequest {
    std::string handle;
    std::optional<std::string> offerHint;
    std::string model;
    bool fresh;

    // Stores the handle without any "@" and lower-cased (no trimming); decoding keeps it as
    // written.
    static VoiceBootstrapRequest make(std::string_view handle, std::optional<std::string> offerHint,
                                      std::string model, bool fresh);

    bool operator==(const VoiceBootstrapRequest&) const = default;
};
QY_RECORD(VoiceBootstrapRequest, handle, offerHint, model, fresh)

} // namespace quarry
