#pragma once
// The os-release file format: KEY=VALUE lines, values optionally quoted in the
// shell's way. Portable so its rules are tested on every build.
#include <optional>
#include <string>
#include <string_view>

namespace hostpulse::os {

// The value of `key` in the text of an os-release file, unquoted and unescaped;
// nothing when the key is absent or its line is malformed. A later line wins.
std::optional<std::string> findOsReleaseValue(std::string_view text, std::string_view key);

} // namespace hostpulse::os
