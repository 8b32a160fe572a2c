#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "QuarryCore/Error/ErrorEnvelope.h"

namespace quarry {

// What an operation that can fail gives back: its value or the error saying why. The error is
// the catalogued envelope, except low in the engine where callers look at a typed cause (a
// file's errno, an ACP agent's kind of failure) before it becomes an envelope.
// Ignoring one is a build error (it is [[nodiscard]] and the build treats warnings as errors);
// a caller that truly has nothing to do with it says why beside a `(void)`.
template <class T, class E = ErrorEnvelope> class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::remove_cvref_t<T>, E>, "an error is not a value");

public:
    using Value = T;
    using Error = E;

    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    // Only when !ok().
    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

    T valueOr(T fallback) && { return ok() ? std::move(*this).value() : std::move(fallback); }
    // The error, if there is one.
    std::optional<E> failure() const { return ok() ? std::nullopt : std::optional<E>(error()); }

    bool operator==(const Result&) const = default;

private:
    std::variant<T, E> state_;
};

// An effect that can fail: nothing, or the error saying why.
template <class E> class [[nodiscard]] Result<void, E> {
public:
    using Value = void;
    using Error = E;

    Result() = default;
    Result(E error) : error_(std::move(error)) {}
    static Result success() { return {}; }

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    // Only when !ok().
    const E& error() const& { return *error_; }
    E&& error() && { return std::move(*error_); }
    const std::optional<E>& failure() const { return error_; }

    bool operator==(const Result&) const = default;

private:
    std::optional<E> error_;
};

} // namespace quarry

// Evaluates a Result; on an error returns it from the enclosing function (whose own result type
// takes that error), else gives the value (nothing for Result<void>).
#define QY_TRY(expression)                                                                         \
    ({                                                                                             \
        auto qyTryResult = (expression);                                                           \
        if (!qyTryResult.ok()) return std::move(qyTryResult).error();                              \
        ::quarry::resultTry::tryValue(std::move(qyTryResult));                                     \
    })

// A name of its own: a plain `detail` here would clash with code in quarry that uses the word.
namespace quarry::resultTry {
template <class T, class E> T tryValue(Result<T, E>&& result) {
    return std::move(result).value();
}
template <class E> void tryValue(Result<void, E>&&) {}
} // namespace quarry::resultTry
