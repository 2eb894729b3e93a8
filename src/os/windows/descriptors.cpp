#include "os/descriptors.hpp"

namespace hostpulse::os {

// Windows limits handles per system, not per process by a soft limit.
Status raiseDescriptorLimit() { return Status::ok(); }

} // namespace hostpulse::os
