#pragma once
// Maps a cleaned request name ("/a/b.html") onto a path below the site's root.
#include <optional>
#include <string>
#include <string_view>

namespace hostpulse::staticsite {

// True when `element` names a device on Windows: CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, COM/LPT with a superscript 1-3, CONIN$, CONOUT$ in any letter case,
// alone or followed by "." or ":" or blanks and anything after them.
bool isDeviceName(std::string_view element);

// The path to open for `name` below `root`, with "/" turned into `separator`;
// nothing when the name is refused (not UTF-8, an element holding NUL, ":" or
// "\", or a device name).
std::optional<std::string> mapPath(std::string_view root, std::string_view name, char separator);

} // namespace hostpulse::staticsite
