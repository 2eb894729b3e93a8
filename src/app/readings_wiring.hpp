#pragma once
// The wider readings' sources: the platform's facilities, its clocks and the log.
#include "readings/collector.hpp"

namespace hostpulse {

// The machine's readings; the NVIDIA library is loaded by the collector's
// first step and kept loaded for as long as the sources live.
readings::ReadingSources machineReadingSources();

} // namespace hostpulse
