#pragma once

namespace hostpulse {

// The start-up sequence; returns the process's exit status.
int runService();

} // namespace hostpulse
