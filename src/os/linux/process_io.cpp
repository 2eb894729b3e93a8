#include "os/process_io.hpp"

#include <csignal>

namespace hostpulse::os {

void prepareProcessIO() {
    // A peer that goes away mid-write must give an error, not end the process.
    // signal() fails only for an invalid signal number, which SIGPIPE is not.
    (void)std::signal(SIGPIPE, SIG_IGN);
}

} // namespace hostpulse::os
