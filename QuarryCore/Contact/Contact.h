#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Contact/ContactSource.h"
#include "QuarryCore/Contact/OutreachMove.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One piece of outreach the user says they made to an X account. Undoing it keeps the record
// with `confirmed` false, so the history still shows it.
struct Contact {
    std::string id;
    std::string accountId;
    std::optional<std::string> postId;
    ContactSource source;
    std::optional<OutreachMove> move;
    std::optional<std::string> draftText;
    std::optional<std::string> note;
    Timestamp at;
    bool confirmed;

    bool operator==(const Contact&) const = default;
};
QY_RECORD(Contact, id, accountId, postId, source, move, draftText, note, at, confirmed)

} // namespace quarry
