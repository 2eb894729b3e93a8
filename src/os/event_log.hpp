#pragma once
// The system's own event log. On Windows an entry in the Application log under
// the source "hostpulse"; on Linux nothing (the service's log line, on its
// standard error, is what the journal keeps).
#include <string_view>

#include "base/result.hpp"

namespace hostpulse::os {

enum class EventKind { Information, Warning, Error };

// Reports one event; the source is registered on the first call and kept.
Status reportEvent(EventKind kind, std::string_view text);

} // namespace hostpulse::os
