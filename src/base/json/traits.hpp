#pragma once
// Shape tests for the value types the reader and the writer understand.
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace hostpulse::json::detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// Maps keyed by text in byte order: std::less<std::string> compares as unsigned
// char, so iterating the map already gives the order the writer needs.
template <class T>
struct IsStringMap : std::false_type {};
template <class V, class A>
struct IsStringMap<std::map<std::string, V, std::less<std::string>, A>> : std::true_type {};

template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};

template <class T>
inline constexpr bool isInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

} // namespace hostpulse::json::detail
