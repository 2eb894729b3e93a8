#pragma once
// Whole-file reads of small system files (/proc, /etc). Internal to the platform layer.
#include <optional>
#include <string>

namespace hostpulse::os::posix {

// The file's bytes; nothing when it cannot be opened or read (errno tells why).
std::optional<std::string> readWholeFile(const char* path);

} // namespace hostpulse::os::posix
