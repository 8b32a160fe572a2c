#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// What the user set on a post author's account, kept in the lead store under the account key.
struct AccountOverlay {
    std::vector<std::string> tags;
    std::optional<std::string> notes;
    std::vector<std::string> priorHandles;

    bool operator==(const AccountOverlay&) const = default;
};
QY_RECORD(AccountOverlay, tags, notes, priorHandles)

} // namespace quarry
