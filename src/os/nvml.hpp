#pragma once
// The NVIDIA Management Library binding. This build has no access to the
// library: every operation fails with kNvmlDisabled, and shutdown does nothing.
#include <string_view>

#include "base/result.hpp"

namespace hostpulse::os::nvml {

inline constexpr std::string_view kNvmlDisabled = "NVML is disabled in this build";

Status init();
Result<unsigned> deviceCount();
Status shutdown();

} // namespace hostpulse::os::nvml
