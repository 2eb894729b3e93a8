#pragma once

namespace hostpulse::platform {

// Puts standard output and standard error into the byte-exact mode the service
// writes in (no line-ending translation). Called once, first thing in main.
void initConsole();

} // namespace hostpulse::platform
