#pragma once
// The alerts of the process: their rules from json/config.json, the series
// they watch drawn from each collector step, and where each change goes
// (the log, the Windows event log).
#include <optional>
#include <vector>

#include "alerts/alert_command.hpp"
#include "alerts/command_queue.hpp"
#include "alerts/monitor.hpp"
#include "alerts/rules.hpp"
#include "base/result.hpp"
#include "base/series.hpp"
#include "readings/collector.hpp"

namespace hostpulse {

// The rules the optional "alerts" key asks for (alerts/alerts_config.hpp);
// fails with "alerts…" for a rule that cannot be used.
Result<std::vector<alerts::Rule>> readAlertRules();

// The optional "alert_command" (alerts/alert_command.hpp); fails with
// "alert_command…" for a value that cannot be used.
Result<std::optional<alerts::AlertCommand>> readAlertCommand();

// Whether each reading facility has worked since start: one that never did
// (no sensors, no NVIDIA library) is absent, not failing.
struct FacilityRecord {
    bool cpu = false, network = false, disks = false, volumes = false, uptime = false, processes = false,
         temperatures = false, gpus = false;
};

// What the rules watch of one step: the collector's latest snapshot as named
// series (base/series.hpp), memory's used share, and health.reading_failing
// per facility (1 while one that worked since start fails).
StepSeries alertSeriesOf(readings::Collector& collector, FacilityRecord& record);

// The log line (and, on Windows, the Application event log's entry) of each
// change, with a command the command's run on `commands`' own thread, and the
// step hook on the collector.
void wireAlerts(alerts::Monitor& monitor, readings::Collector& collector,
                const std::optional<alerts::AlertCommand>& command, alerts::CommandQueue& commands);

} // namespace hostpulse
