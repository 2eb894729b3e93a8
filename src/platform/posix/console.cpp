#include "platform/console.hpp"

#include <csignal>

namespace hostpulse::platform {

void initConsole() {
    // A peer that goes away mid-write must give an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace hostpulse::platform
