#include "os/service.hpp"

namespace hostpulse::os {

// systemd runs the program as it is, and stops it with SIGTERM (stop_request).
std::optional<int> runAsService(const std::function<int()>&) { return std::nullopt; }

bool runningAsService() { return false; }

void reportServiceRunning() {}

} // namespace hostpulse::os
