#pragma once

namespace hostpulse::os {

// Process-wide settings of standard I/O and sockets that the service relies on:
// output written byte for byte (no line-ending translation on Windows), and a
// peer that goes away mid-write giving an error instead of a signal (Linux).
// Called once, first thing in main.
void prepareProcessIO();

} // namespace hostpulse::os
