#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Contact/Contact.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// Every contact of one account, undone ones included; only confirmed ones are counted.
struct ContactHistoryResult {
    std::string accountId;
    std::vector<Contact> contacts;
    std::optional<Timestamp> lastContactedAt;
    std::int64_t count;

    bool operator==(const ContactHistoryResult&) const = default;
};
QY_RECORD(ContactHistoryResult, accountId, contacts, lastContactedAt, count)

} // namespace quarry
