#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quarry {

// Why a developer replay stopped before it could report its checks.
struct ReplayError {
    std::string description;

    // The replay writes only under a temporary directory.
    static ReplayError unsafeRoot(const std::string& path) {
        return {"Replay root must be under a temporary directory, got: " + path};
    }
    bool operator==(const ReplayError&) const = default;
};

// A replay's report, or the error that stopped it.
template <class T> class [[nodiscard]] ReplayOutcome {
public:
    ReplayOutcome(T result) : value_(std::move(result)) {}
    ReplayOutcome(ReplayError error) : value_(std::move(error)) {}

    const T* result() const { return std::get_if<T>(&value_); }
    const ReplayError* error() const { return std::get_if<ReplayError>(&value_); }

private:
    std::variant<T, ReplayError> value_;
};

} // namespace quarry
