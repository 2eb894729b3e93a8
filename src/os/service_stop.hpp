#pragma once
// Stopping an installed service before its program file is replaced or
// removed: what an installer needs before it touches the file.
#include <chrono>
#include <string>

#include "base/result.hpp"

namespace hostpulse::os {

// Asks the service manager to stop the service `name` when it runs, then waits
// until the manager reports it stopped and no other process runs this
// program's own file any more (a process that has reported its service
// stopped may still be ending, and while it runs its file cannot be removed).
// At most `limit` in all; fails saying what still runs after it. Ok when there
// is no service of that name. Only Windows has such a manager: elsewhere it
// fails, saying so.
Status stopServiceAndWait(const std::string& name, std::chrono::milliseconds limit);

} // namespace hostpulse::os
