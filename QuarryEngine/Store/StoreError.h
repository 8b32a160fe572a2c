#pragma once

#include <exception>
#include <string>
#include <utility>

#include "QuarryEngine/Store/StoreReadCause.h"

namespace quarry {

// What went wrong inside the lead store's database: thrown by its statements and turned into
// the error of the call that failed (the store's callers see the catalogued envelope made from
// it). `busy`: another connection held the database past the busy timeout, so nothing is wrong
// with it; `systemErrno`: the system's errno when a system call failed (0 otherwise); `cause`:
// what that says about the store, for the advice that fits it.
struct StoreError : std::exception {
    StoreError() = default;
    explicit StoreError(std::string message, bool busy = false,
                        StoreReadCause cause = StoreReadCause::failed, int systemErrno = 0)
        : message(std::move(message)), busy(busy), systemErrno(systemErrno), cause(cause) {}
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
    bool busy = false;
    int systemErrno = 0;
    StoreReadCause cause = StoreReadCause::failed;
};

} // namespace quarry
