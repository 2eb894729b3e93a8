#pragma once
// One collector step as the named series the store keeps and the alert rules watch.
#include "base/series.hpp"
#include "readings/readings_data.hpp"

namespace hostpulse {

// The series of `snapshot` (docs/store.md lists the names). Rates and busy
// shares are left out of a step that has nothing to compare with (the first).
StepSeries stepSeriesOf(const readings::Snapshot& snapshot);

} // namespace hostpulse
