#pragma once
// The one result type: a function that can fail returns a value or an error
// text, never both, and never throws across a module boundary.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace hostpulse {

// An error on its way up: converts to a failed Status or to any failed Result.
struct Failure {
    std::string text;
};

// Success, or an error with its text.
struct [[nodiscard]] Status {
    std::optional<std::string> error;

    Status() = default;
    Status(Failure f) : error(std::move(f.text)) {} // NOLINT(google-explicit-constructor): lets HOSTPULSE_TRY return it

    static Status ok() { return {}; }
    static Status fail(std::string text) { return Failure{std::move(text)}; }
    bool isOk() const { return !error.has_value(); }
    explicit operator bool() const { return isOk(); }
    const std::string& message() const { return *error; }
};

// A value, or an error with its text.
template <class T>
class [[nodiscard]] Result {
public:
    Result(Failure f) : state_(std::in_place_index<1>, std::move(f)) {} // NOLINT(google-explicit-constructor)

    static Result of(T v) { return Result(std::in_place_index<0>, std::move(v)); }
    static Result fail(std::string text) { return Failure{std::move(text)}; }
    static Result fail(const Status& s) { return Failure{s.message()}; }

    bool isOk() const { return state_.index() == 0; }
    explicit operator bool() const { return isOk(); }

    // The value; only on success.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }

    // The error text; only on failure.
    const std::string& message() const { return std::get<1>(state_).text; }

private:
    template <std::size_t I, class V>
    Result(std::in_place_index_t<I> i, V&& v) : state_(i, std::forward<V>(v)) {}

    std::variant<T, Failure> state_;
};

// The failure of a Status or Result, to pass upward unchanged or with a prefix.
inline Failure failureOf(const Status& s, const std::string& prefix = {}) { return Failure{prefix + s.message()}; }
template <class T>
Failure failureOf(const Result<T>& r, const std::string& prefix = {}) {
    return Failure{prefix + r.message()};
}

} // namespace hostpulse

// Propagation for functions returning Status or Result<U> (not coroutines):
//   HOSTPULSE_TRY(expr);                 returns expr's failure, if any
//   HOSTPULSE_TRY_PREFIXED(expr, "x: ");  the same, with the text prefixed
//   HOSTPULSE_TRY_ASSIGN(auto v, expr);  declares v from expr's value, or returns its failure
// The declaration `lhs` and the temporary's name `tmp` cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define HOSTPULSE_TRY(expr) HOSTPULSE_TRY_PREFIXED(expr, "")
#define HOSTPULSE_TRY_PREFIXED(expr, prefix)                                                                           \
    do {                                                                                                               \
        if (const auto& hostpulseTry_ = (expr); !hostpulseTry_) return ::hostpulse::failureOf(hostpulseTry_, prefix);  \
    } while (false)
#define HOSTPULSE_TRY_CONCAT_(a, b) a##b
#define HOSTPULSE_TRY_NAME_(line) HOSTPULSE_TRY_CONCAT_(hostpulseTry_, line)
#define HOSTPULSE_TRY_ASSIGN(lhs, expr) HOSTPULSE_TRY_ASSIGN_(HOSTPULSE_TRY_NAME_(__LINE__), lhs, expr)
#define HOSTPULSE_TRY_ASSIGN_(tmp, lhs, expr)                                                                          \
    auto tmp = (expr);                                                                                                 \
    if (!tmp) return ::hostpulse::failureOf(tmp);                                                                      \
    lhs = std::move(tmp).value()
// NOLINTEND(bugprone-macro-parentheses)
