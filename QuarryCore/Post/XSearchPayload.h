#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Post/XPost.h"

namespace quarry {

// The document a search model is asked to answer with. The posts are read leniently; `sampled`
// is strict, so a count given as text fails the whole payload.
struct XSearchPayload {
    std::vector<XPost> posts;
    std::optional<std::int64_t> sampled;

    bool operator==(const XSearchPayload&) const = default;
};
QY_RECORD(XSearchPayload, posts, sampled)

} // namespace quarry
