#pragma once
// How a record names its fields for JSON: once, next to the type, as a function
// found by argument-dependent lookup, used by the reader and the writer alike:
//
//   constexpr auto jsonFields(const Config*) {
//       return std::tuple{json::field("port", &Config::ServerPort), ...};
//   }
//
// The order of the tuple is the order in which the writer emits the fields.
#include <string_view>
#include <tuple>

namespace hostpulse::json {

template <class Owner, class Member>
struct Field {
    std::string_view key;
    Member Owner::*member;
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member) {
    return {key, member};
}

// A record is a type with a jsonFields declaration.
template <class T>
concept Record = requires {
    jsonFields(static_cast<const T*>(nullptr));
};

template <Record T>
constexpr auto fieldsOf() {
    return jsonFields(static_cast<const T*>(nullptr));
}

} // namespace hostpulse::json
