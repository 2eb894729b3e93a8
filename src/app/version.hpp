#pragma once
// The service's version (from VERSION at the top of the tree) and the target
// it was built for, both set by the build.
#include <string_view>

namespace hostpulse {

inline constexpr std::string_view kVersion = HOSTPULSE_VERSION;
inline constexpr std::string_view kBuildTarget = HOSTPULSE_TARGET;

} // namespace hostpulse
