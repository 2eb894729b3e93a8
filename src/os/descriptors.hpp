#pragma once
// The process's own limit on open descriptors (files, sockets).
#include "base/result.hpp"

namespace hostpulse::os {

// Raises the soft limit on open descriptors to the hard one, so a service
// started with a small default (1,024 under systemd) can hold as many
// connections as its administrator allows. Nothing to do where the system
// has no such per-process limit (Windows).
Status raiseDescriptorLimit();

} // namespace hostpulse::os
