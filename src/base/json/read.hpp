#pragma once
// The JSON reader: the first value of a text, checked whole against the
// grammar, then decoded onto a target in its current state.
#include <cstddef>
#include <string_view>

#include "base/json/decode.hpp"
#include "base/json/scan.hpp"
#include "base/result.hpp"

namespace hostpulse::json {

// Reads the first JSON value of `text` onto `target`; what follows the value
// is never looked at. Fails with "EOF" for empty or blank input, "unexpected
// EOF" for a value cut short and a syntax error naming the byte and its offset
// otherwise, all with `target` untouched. A value of the wrong kind for its
// target is skipped, the rest still applied, and the read then fails with a
// message naming where the first such value stands and what was expected.
template <class T>
Status read(std::string_view text, T& target) {
    std::size_t begin = 0;
    std::size_t end = 0;
    if (Status s = detail::scanValue(text, begin, end); !s) return s;
    detail::Decoder decoder(text.data(), begin, end);
    detail::decode(decoder, target, nullptr);
    if (auto error = decoder.takeError()) return Status::fail(std::move(*error));
    return Status::ok();
}

} // namespace hostpulse::json
