#pragma once
// Decoding of a value already checked by scanValue onto a target in its current
// state. Works on the text directly, one pass, no intermediate tree.
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/json/field.hpp"
#include "base/json/fold.hpp"
#include "base/json/traits.hpp"

namespace hostpulse::json::detail {

// Where in the document a value sits, for the mismatch message: a chain of
// record keys, map keys and array indexes kept on the call stack.
struct Path {
    const Path* parent;
    std::string_view key; // no data (a null view) for an array index
    std::size_t index;
};

class Decoder {
public:
    Decoder(const char* text, std::size_t begin, std::size_t end) : p_(text + begin), end_(text + end) {}

    // The first byte of the current value; the decoder stands on it.
    char peek() const { return *p_; }
    void skipBlanks() {
        while (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t') ++p_;
    }
    // Steps over the current value.
    void skipValue();

    // At '"': decodes the string into `out` (invalid UTF-8 bytes become U+FFFD).
    void readString(std::string& out);
    // At an object key: decodes it, then steps over ':' and the blanks after
    // it. The view lives until the next key is read.
    std::string_view readKey();

    // At '{' / '[': step in; false for an empty container (then stepped over).
    bool enterObject() { return enter('}'); }
    bool enterArray() { return enter(']'); }
    // After a member or element: true when another follows (the decoder then
    // stands on it), false at the closing bracket (stepped over).
    bool nextItem();

    // The text of the number at the decoder, which it steps over.
    std::string_view readNumber();
    // Read a number onto a field; false (recorded) when it is no integer
    // literal or out of the type's range, the field then keeping its value.
    template <class T>
    bool readInteger(T& target, const Path* path);
    bool readDouble(double& target, const Path* path);

    // Records the first wrong-kind mismatch, describing the current value,
    // and steps over that value.
    void wrongKind(const Path* path, std::string_view expected);

    std::optional<std::string> takeError() { return std::move(error_); }

private:
    bool enter(char close);
    bool outOfRange(const Path* path, std::string_view number, std::string_view type); // false

    const char* p_;
    const char* end_;
    std::string keyScratch_;
    std::optional<std::string> error_;
};

// "int64", "uint16" ... for range messages.
template <class T>
std::string_view integerTypeName() {
    constexpr bool s = std::is_signed_v<T>;
    switch (sizeof(T)) {
    case 1: return s ? "int8" : "uint8";
    case 2: return s ? "int16" : "uint16";
    case 4: return s ? "int32" : "uint32";
    default: return s ? "int64" : "uint64";
    }
}

// True when a number has neither a fraction nor an exponent.
bool isIntegerLiteral(std::string_view number);

template <class T>
bool Decoder::readInteger(T& target, const Path* path) {
    const char* start = p_;
    const std::string_view number = readNumber();
    if (!isIntegerLiteral(number)) {
        p_ = start;
        wrongKind(path, "an integer");
        return false;
    }
    T value{};
    const char* first = number.data();
    const char* last = first + number.size();
    if constexpr (std::is_unsigned_v<T>) {
        // "-0" is a valid integer literal; from_chars takes no sign for unsigned types.
        if (*first == '-') {
            if (number != "-0") return outOfRange(path, number, integerTypeName<T>());
            target = 0;
            return true;
        }
    }
    const auto r = std::from_chars(first, last, value);
    if (r.ec != std::errc() || r.ptr != last) return outOfRange(path, number, integerTypeName<T>());
    target = value;
    return true;
}

// Which first bytes of a value a target type takes (null aside).
template <class T>
constexpr bool accepts(char c) {
    if constexpr (std::is_same_v<T, std::string>) {
        return c == '"';
    } else if constexpr (std::is_same_v<T, bool>) {
        return c == 't' || c == 'f';
    } else if constexpr (isInteger<T> || std::is_same_v<T, double>) {
        return c == '-' || (c >= '0' && c <= '9');
    } else if constexpr (IsOptional<T>::value) {
        return accepts<typename T::value_type>(c);
    } else if constexpr (IsVector<T>::value) {
        return c == '[';
    } else if constexpr (IsStringMap<T>::value || Record<T>) {
        return c == '{';
    } else if constexpr (IsVariant<T>::value) {
        return []<std::size_t... I>(char k, std::index_sequence<I...>) {
            return (accepts<std::variant_alternative_t<I, T>>(k) || ...);
        }
        (c, std::make_index_sequence<std::variant_size_v<T>>{});
    } else {
        static_assert(sizeof(T) == 0, "json: no reader for this type (give records a jsonFields)");
        return false;
    }
}

// The kind a target expects, for mismatch messages.
template <class T>
std::string expectedKind() {
    if constexpr (std::is_same_v<T, std::string>) {
        return "a string";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "a boolean";
    } else if constexpr (isInteger<T>) {
        return "an integer";
    } else if constexpr (std::is_same_v<T, double>) {
        return "a number";
    } else if constexpr (IsOptional<T>::value) {
        return expectedKind<typename T::value_type>();
    } else if constexpr (IsVector<T>::value) {
        return "an array";
    } else if constexpr (IsStringMap<T>::value || Record<T>) {
        return "an object";
    } else {
        return []<std::size_t... I>(std::index_sequence<I...>) {
            std::string kinds;
            ((kinds += (I == 0 ? "" : " or ") + expectedKind<std::variant_alternative_t<I, T>>()), ...);
            return kinds;
        }
        (std::make_index_sequence<std::variant_size_v<T>>{});
    }
}

// Decodes the value at the decoder onto `target`. Returns false when the value
// was of the wrong kind for the target (recorded and stepped over), so that a
// caller that had to create the target can drop it again.
template <class T>
bool decode(Decoder& d, T& target, const Path* path);
template <class V>
void decodeList(Decoder& d, V& list, const Path* path);
template <class M>
void decodeMap(Decoder& d, M& map, const Path* path);
template <class T>
void decodeRecord(Decoder& d, T& record, const Path* path);
template <class T, std::size_t... I>
bool decodeVariant(Decoder& d, T& target, const Path* path, std::index_sequence<I...>);

// Decodes the member onto the first field whose key matches, exactly or, with
// `fold`, without regard to letter case. False when no field matches.
template <class T, class Fields, std::size_t... I>
bool decodeField(Decoder& d, T& record, const Fields& fields, std::string_view key, bool fold, const Path* path,
                 std::index_sequence<I...>) {
    auto tryField = [&](const auto& field) {
        if (fold ? !equalFold(field.key, key) : field.key != key) return false;
        const Path here{path, field.key, 0};
        decode(d, record.*(field.member), &here);
        return true;
    };
    return (tryField(std::get<I>(fields)) || ...);
}

template <class T>
bool decode(Decoder& d, T& target, const Path* path) {
    const char c = d.peek();
    if (c == 'n') {
        // null: absent for lists, maps and references; ignored for the rest.
        d.skipValue();
        if constexpr (IsOptional<T>::value) {
            target.reset();
        } else if constexpr (IsVector<T>::value || IsStringMap<T>::value) {
            target.clear();
        }
        return true;
    }
    if constexpr (IsOptional<T>::value) {
        const bool created = !target.has_value();
        if (created) target.emplace();
        const bool ok = decode(d, *target, path);
        if (!ok && created) target.reset();
        return ok;
    } else if constexpr (IsVariant<T>::value) {
        return decodeVariant(d, target, path, std::make_index_sequence<std::variant_size_v<T>>{});
    } else {
        if (!accepts<T>(c)) {
            d.wrongKind(path, expectedKind<T>());
            return false;
        }
        if constexpr (std::is_same_v<T, std::string>) {
            d.readString(target);
        } else if constexpr (std::is_same_v<T, bool>) {
            target = c == 't';
            d.skipValue();
        } else if constexpr (isInteger<T>) {
            return d.readInteger(target, path);
        } else if constexpr (std::is_same_v<T, double>) {
            return d.readDouble(target, path);
        } else if constexpr (IsVector<T>::value) {
            decodeList(d, target, path);
        } else if constexpr (IsStringMap<T>::value) {
            decodeMap(d, target, path);
        } else {
            decodeRecord(d, target, path);
        }
        return true;
    }
}

template <class V>
void decodeList(Decoder& d, V& list, const Path* path) {
    using E = typename V::value_type;
    std::size_t n = 0;
    if (d.enterArray()) {
        do {
            const Path here{path, {}, n};
            if (n == list.size()) list.emplace_back();
            if constexpr (std::is_same_v<E, bool>) {
                bool element = list[n]; // std::vector<bool> hands out proxies
                decode(d, element, &here);
                list[n] = element;
            } else {
                decode(d, list[n], &here);
            }
            ++n;
        } while (d.nextItem());
    }
    list.erase(list.begin() + static_cast<typename V::difference_type>(n), list.end());
}

template <class M>
void decodeMap(Decoder& d, M& map, const Path* path) {
    if (!d.enterObject()) return;
    do {
        auto [entry, created] = map.try_emplace(std::string(d.readKey()));
        const Path here{path, entry->first, 0};
        if (!decode(d, entry->second, &here) && created) map.erase(entry);
    } while (d.nextItem());
}

template <class T>
void decodeRecord(Decoder& d, T& record, const Path* path) {
    const auto fields = fieldsOf<T>();
    constexpr auto indexes = std::make_index_sequence<std::tuple_size_v<decltype(fields)>>{};
    if (!d.enterObject()) return;
    do {
        const std::string_view key = d.readKey();
        // An exact match first, then one without regard to letter case.
        if (!decodeField(d, record, fields, key, false, path, indexes) &&
            !decodeField(d, record, fields, key, true, path, indexes)) {
            d.skipValue(); // a key the record doesn't have
        }
    } while (d.nextItem());
}

template <class T, std::size_t... I>
bool decodeVariant(Decoder& d, T& target, const Path* path, std::index_sequence<I...>) {
    // The first alternative that takes this kind of value: decoded onto when
    // it is the one held, else started afresh.
    auto tryAlternative = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
        if (!accepts<std::variant_alternative_t<K, T>>(d.peek())) return false;
        if (target.index() != K) target.template emplace<K>();
        decode(d, std::get<K>(target), path);
        return true;
    };
    if ((tryAlternative(std::integral_constant<std::size_t, I>{}) || ...)) return true;
    d.wrongKind(path, expectedKind<T>());
    return false;
}

} // namespace hostpulse::json::detail
