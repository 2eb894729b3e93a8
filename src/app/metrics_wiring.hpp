#pragma once
// What /metrics reads, drawn from the application's own parts.
#include "metrics/metrics_route.hpp"

namespace hostpulse {

struct Application;

// The route's sources: the build's version and target, the route table's
// request counts, the history store's size and the GPU collector, whose
// collections run on the application's collections pool.
metrics::MetricsContext metricsContext(Application& app);

} // namespace hostpulse
