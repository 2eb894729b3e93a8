#pragma once
// The one result type: a function that can fail returns its value together
// with an error text, and never throws across a module boundary.
#include <optional>
#include <string>
#include <utility>

namespace hostpulse {

// Success, or an error with its text.
struct [[nodiscard]] Status {
    std::optional<std::string> error;

    static Status ok() { return {}; }
    static Status fail(std::string text) { return Status{std::move(text)}; }
    bool isOk() const { return !error.has_value(); }
    explicit operator bool() const { return isOk(); }
    const std::string& message() const { return *error; }
};

// A value, or an error with its text.
template <class T>
struct [[nodiscard]] Result {
    T value{};
    std::optional<std::string> error;

    static Result of(T v) { return Result{std::move(v), std::nullopt}; }
    static Result fail(std::string text) { return Result{T{}, std::move(text)}; }
    static Result fail(const Status& s) { return Result{T{}, s.error}; }
    bool isOk() const { return !error.has_value(); }
    explicit operator bool() const { return isOk(); }
    const std::string& message() const { return *error; }
};

} // namespace hostpulse
