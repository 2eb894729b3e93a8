#pragma once
// How many logical processors the system's processor times are summed over.

namespace hostpulse::os {

// Logical processors online now; at least 1.
unsigned logicalProcessorCount();

} // namespace hostpulse::os
