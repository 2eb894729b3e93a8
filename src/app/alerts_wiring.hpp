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

// Adds to a step's series what only the rules watch: health.reading_failing
// per facility (1 while one that worked since start fails; `m` is the
// collector's memory of the same step) and health.store_failing (when the
// store is on: 1 while it cannot write).
void addHealthSeries(StepSeries& step, const readings::StepMemory& m, FacilityRecord& record,
                     std::optional<bool> storeFailing);

// The log line (and, on Windows, the Application event log's entry) of each
// change, and with a command the command's run on `commands`' own thread;
// starts the monitor.
void wireAlerts(alerts::Monitor& monitor, const std::optional<alerts::AlertCommand>& command,
                alerts::CommandQueue& commands);

} // namespace hostpulse
