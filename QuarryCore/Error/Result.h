#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "QuarryCore/Error/ErrorEnvelope.h"

namespace quarry {

// What an operation that can fail gives back: its value or the error envelope saying why.
// Ignoring one is a build error (it is [[nodiscard]] and the build treats warnings as errors);
// a caller that truly has nothing to do with it says why beside a `(void)`.
template <class T> class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::remove_cvref_t<T>, ErrorEnvelope>,
                  "an error is not a value");

public:
    using Value = T;

    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(ErrorEnvelope error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    // Only when !ok().
    const ErrorEnvelope& error() const& { return std::get<1>(state_); }
    ErrorEnvelope&& error() && { return std::get<1>(std::move(state_)); }

    T valueOr(T fallback) && { return ok() ? std::move(*this).value() : std::move(fallback); }
    // The error, if there is one.
    std::optional<ErrorEnvelope> failure() const {
        return ok() ? std::nullopt : std::optional<ErrorEnvelope>(error());
    }

    bool operator==(const Result&) const = default;

private:
    std::variant<T, ErrorEnvelope> state_;
};

// An effect that can fail: nothing, or the error envelope saying why.
template <> class [[nodiscard]] Result<void> {
public:
    using Value = void;

    Result() = default;
    Result(ErrorEnvelope error) : error_(std::move(error)) {}
    static Result success() { return {}; }

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    // Only when !ok().
    const ErrorEnvelope& error() const& { return *error_; }
    ErrorEnvelope&& error() && { return std::move(*error_); }
    const std::optional<ErrorEnvelope>& failure() const { return error_; }

    bool operator==(const Result&) const = default;

private:
    std::optional<ErrorEnvelope> error_;
};

} // namespace quarry

// Evaluates a Result; on an error returns it from the enclosing function (whose own result type
// takes an ErrorEnvelope), else gives the value (nothing for Result<void>).
#define QY_TRY(expression)                                                                         \
    ({                                                                                             \
        auto qyTryResult = (expression);                                                           \
        if (!qyTryResult.ok()) return std::move(qyTryResult).error();                              \
        ::quarry::resultTry::tryValue(std::move(qyTryResult));                                     \
    })

// A name of its own: a plain `detail` here would clash with code in quarry that uses the word.
namespace quarry::resultTry {
template <class T> T tryValue(Result<T>&& result) {
    return std::move(result).value();
}
inline void tryValue(Result<void>&&) {}
} // namespace quarry::resultTry
