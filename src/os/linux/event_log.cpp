/*
 * Accepts each event and returns success without recording it.
 */
#include "os/event_log.hpp"

namespace hostpulse::os {

Status reportEvent(EventKind, std::string_view) { return Status::ok(); }

} // namespace hostpulse::os
