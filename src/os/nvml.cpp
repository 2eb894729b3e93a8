/*
 * Stands in for the library without touching it; shutdown succeeds even though init never does.
 */
#include "os/nvml.hpp"

#include <string>

namespace hostpulse::os::nvml {

Status init() { return Status::fail(std::string(kNvmlDisabled)); }

Result<unsigned> deviceCount() { return Result<unsigned>::fail(std::string(kNvmlDisabled)); }

Status shutdown() { return Status::ok(); }

} // namespace hostpulse::os::nvml
