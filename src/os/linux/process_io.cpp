#include "os/process_io.hpp"

#include <csignal>

namespace hostpulse::os {

void prepareProcessIO() {
    // A peer that goes away mid-write must give an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace hostpulse::os
