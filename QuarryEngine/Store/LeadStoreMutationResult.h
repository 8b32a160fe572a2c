#pragma once

#include <optional>

#include "QuarryEngine/Store/LeadStoreWriteResult.h"

namespace quarry {

// What one mutation of the lead store gives its caller: the record it returns, and the lock or
// write failure of this very call (none when nothing needed writing or the write succeeded).
// The failure travels with the record so that a write made meanwhile by another thread cannot
// change what this caller is told.
template <class T> struct LeadStoreMutationResult {
    T value{};
    std::optional<LeadStoreWriteResult> failure;

    bool failed() const { return failure.has_value(); }

    bool operator==(const LeadStoreMutationResult&) const = default;
};

} // namespace quarry
