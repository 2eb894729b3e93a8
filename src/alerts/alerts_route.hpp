#pragma once
// GET /alerts: the active alerts and the last events (see alertsAnswer).
#include "alerts/monitor.hpp"
#include "http/handler.hpp"

namespace hostpulse::alerts {

http::Handler alertsHandler(Monitor& monitor);

} // namespace hostpulse::alerts
