#include "os/service_stop.hpp"

namespace hostpulse::os {

// systemd stops the program itself (SIGTERM): there is no manager here to ask.
Status stopServiceAndWait(const std::string&, std::chrono::milliseconds) {
    return Status::fail("there is no Windows service manager on this system");
}

} // namespace hostpulse::os
