#pragma once
// Edits one member of a JSON object in its text, leaving every other byte as
// it was: the other keys, their order, the layout and any text after the object.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace hostpulse::json {

// Sets `key` of the object `text` holds to `valueJson` (a JSON value, written
// as is). Every member whose key matches without regard to letter case (as the
// reader matches them) gets the value; with none, the member is added after
// the last one, on a line of its own indented as the first member is. Fails,
// with `text` untouched, when `text` is not a JSON object or `valueJson` not
// one JSON value.
Result<std::string> setMember(std::string_view text, std::string_view key, std::string_view valueJson);

} // namespace hostpulse::json
