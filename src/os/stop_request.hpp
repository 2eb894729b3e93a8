#pragma once
// Requests from outside that the process stop: SIGTERM and SIGINT on Linux;
// Ctrl+C and Ctrl+Break in a Windows console; STOP and SHUTDOWN from the
// Windows service manager. The first one is handed to the process's stop
// callback; later ones are not (a second SIGINT or Ctrl+C ends the process the
// system's own way, for a stop that hangs).
#include <functional>

#include "base/result.hpp"

namespace hostpulse::os {

// Makes `onStop` the callback for a stop request, and starts watching for them
// on the first call. The callback runs once, on a thread of the watcher's own,
// so it must only hand the request on; a request that came before it was set
// is handed to it at once. An empty callback only remembers requests.
Status onStopRequest(std::function<void()> onStop);

// Records a stop request: what the watchers call, and tests.
void requestStop();

// The platform's watchers, started once by onStopRequest.
Status watchStopRequests();

} // namespace hostpulse::os
