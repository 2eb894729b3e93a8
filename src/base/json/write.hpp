#pragma once
// The JSON writer: one value, compact, followed by exactly one line feed.
// Records in declared field order, maps in byte order of their keys, absent
// lists, maps and references as null; text escaped so that it is safe inside
// HTML and always valid UTF-8; doubles in their shortest exact form.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/json/field.hpp"
#include "base/json/traits.hpp"
#include "base/result.hpp"

namespace hostpulse::json {

namespace detail {

// Appends `text` quoted and escaped.
void appendString(std::string& out, std::string_view text);

// Appends a finite double in its shortest form: positional for 0 and for
// 1e-6 <= |x| < 1e21, exponent form otherwise. Returns false and appends
// nothing for NaN and the infinities.
bool appendDouble(std::string& out, double value);

// "json: unsupported value: NaN" (or +Inf, -Inf).
std::string unsupportedValue(double value);

inline constexpr std::size_t kMaxListReserve = std::size_t{64} << 20;

struct Writer {
    std::string& out;
    bool failed = false;
    double refused = 0; // the first value that could not be written
};

template <class T>
void put(Writer& w, const T& value);

template <class T, class Fields, std::size_t... I>
void putFields(Writer& w, const T& record, const Fields& fields, std::index_sequence<I...>) {
    ((I == 0 ? void() : w.out.push_back(','), appendString(w.out, std::get<I>(fields).key), w.out.push_back(':'),
      put(w, record.*(std::get<I>(fields).member))),
     ...);
}

template <class T>
void put(Writer& w, const T& value) {
    std::string& out = w.out;
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        appendString(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out.append(value ? "true" : "false");
    } else if constexpr (isInteger<T>) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, value);
        out.append(buf, r.ptr);
    } else if constexpr (std::is_same_v<T, double>) {
        if (!appendDouble(out, value) && !w.failed) {
            w.failed = true;
            w.refused = value;
        }
    } else if constexpr (IsOptional<T>::value) {
        if (value) {
            put(w, *value);
        } else {
            out.append("null");
        }
    } else if constexpr (IsVector<T>::value) {
        out.push_back('[');
        const std::size_t start = out.size();
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i == 1 && value.size() > 2) {
                // Long lists (the history) would otherwise grow the text by
                // doubling, copying it and touching fresh pages again each
                // time: room for the rest, judged by the first element.
                // Capped, in case the first element is no fair sample.
                const std::size_t each = out.size() - start + 1;
                const std::size_t rest = each * (value.size() - 1);
                out.reserve(out.size() + std::min(rest + rest / 8, kMaxListReserve));
            }
            if (i != 0) out.push_back(',');
            put(w, static_cast<const typename T::value_type&>(value[i]));
        }
        out.push_back(']');
    } else if constexpr (IsStringMap<T>::value) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, element] : value) {
            if (!first) out.push_back(',');
            first = false;
            appendString(out, key);
            out.push_back(':');
            put(w, element);
        }
        out.push_back('}');
    } else if constexpr (IsVariant<T>::value) {
        std::visit([&w](const auto& alternative) { put(w, alternative); }, value);
    } else if constexpr (Record<T>) {
        const auto fields = fieldsOf<T>();
        out.push_back('{');
        putFields(w, value, fields, std::make_index_sequence<std::tuple_size_v<decltype(fields)>>{});
        out.push_back('}');
    } else {
        static_assert(sizeof(T) == 0, "json: no writer for this type (give records a jsonFields)");
    }
}

} // namespace detail

// Appends the text of `value` and one line feed to `out`. On failure (a number
// that is not finite) `out` is left as it was.
template <class T>
Status writeTo(std::string& out, const T& value) {
    const std::size_t mark = out.size();
    detail::Writer w{out};
    detail::put(w, value);
    if (w.failed) {
        out.resize(mark);
        return Status::fail(detail::unsupportedValue(w.refused));
    }
    out.push_back('\n');
    return Status::ok();
}

// The text of `value` followed by one line feed, or the reason it cannot be written.
template <class T>
Result<std::string> write(const T& value) {
    std::string out;
    if (Status s = writeTo(out, value); !s) return Result<std::string>::fail(s);
    return Result<std::string>::of(std::move(out));
}

} // namespace hostpulse::json
