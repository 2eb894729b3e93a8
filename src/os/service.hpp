#pragma once
// The system's service manager. On Windows the same executable runs as a
// service when the Service Control Manager starts it and as a console program
// otherwise. On Linux systemd starts the program as an ordinary process, so
// there is no manager to talk to and every start is a console start.
#include <functional>
#include <optional>

namespace hostpulse::os {

// When the service manager started this process: runs `serve` as its service
// and yields the process's exit status once it has returned. Before `serve`
// the working directory becomes the executable's folder; the manager is told
// the service is starting, then (after `serve`) that it stopped, successfully
// when `serve` yields 0 and with `serve`'s status as the service's own error
// code otherwise. When the process was started any other way: yields nothing,
// at once, and the caller goes on as a console program.
std::optional<int> runAsService(const std::function<int()>& serve);

// Whether the process runs as a service (true inside runAsService's `serve`).
bool runningAsService();

// Tells the service manager that start-up is over and the service runs, and
// that from now on it takes STOP and SHUTDOWN. Does nothing outside a service.
void reportServiceRunning();

} // namespace hostpulse::os
