/*
 * Connects the alert rules to the rest of the process. Rules and the optional command are read
 * from the configuration; wireAlerts then attaches the outputs and starts the monitor. On each
 * collector step addHealthSeries appends 0 or 1 values, so that failing readings and a failing
 * store can be watched like any other series.
 */
#include "app/alerts_wiring.hpp"

#include <memory>
#include <string>

#include "alerts/alerts_config.hpp"
#include "alerts/event_json.hpp"
#include "app/config.hpp"
#include "os/event_log.hpp"
#include "os/file_io.hpp"
#include "runtime/log.hpp"

namespace hostpulse {
namespace {

// `gave`: the facility's readings of this step are there.
void addHealth(StepSeries& step, const char* facility, const readings::FacilityHealth& health, bool gave,
               bool& worked) {
    // Once set, worked is never cleared, so the record must outlive the single step. A facility
    // that succeeded once and then fails yields 1, and yields 0 again after it recovers.
    if (gave && !health.failure) worked = true;
    if (!worked) return; // never worked here: nothing to miss
    step.values.push_back({std::string("health.reading_failing[") + facility + "]", health.failure ? 1.0 : 0.0});
}

} // namespace

Result<std::vector<alerts::Rule>> readAlertRules() {
    HOSTPULSE_TRY_ASSIGN(const std::string text, os::readWholeFile(kConfigPath));
    return alerts::rulesFromConfig(text);
}

Result<std::optional<alerts::AlertCommand>> readAlertCommand() {
    HOSTPULSE_TRY_ASSIGN(const std::string text, os::readWholeFile(kConfigPath));
    return alerts::alertCommandFromConfig(text);
}

void addHealthSeries(StepSeries& step, const readings::StepMemory& m, FacilityRecord& record,
                     std::optional<bool> storeFailing) {
    addHealth(step, "cpu", m.coreHealth, !m.cores.empty(), record.cpu);
    addHealth(step, "network", m.interfaceHealth, !m.interfaces.empty(), record.network);
    addHealth(step, "disks", m.diskHealth, !m.disks.empty(), record.disks);
    addHealth(step, "volumes", m.volumeHealth, !m.volumes.empty(), record.volumes);
    addHealth(step, "uptime", m.uptimeHealth, m.bootTime.has_value(), record.uptime);
    addHealth(step, "processes", m.processHealth, m.processCount.has_value(), record.processes);
    addHealth(step, "temperatures", m.temperatureHealth, m.temperaturesFound, record.temperatures);
    // Having no GPU in the list counts as no reading, even when the library is available.
    addHealth(step, "gpus", m.gpuHealth, m.gpusAvailable && !m.gpus.empty(), record.gpus);
    // Without a store no series is added at all, rather than a 0, so the store rule has nothing to
    // judge.
    if (storeFailing) step.values.push_back({"health.store_failing", *storeFailing ? 1.0 : 0.0});
}

void wireAlerts(alerts::Monitor& monitor, const std::optional<alerts::AlertCommand>& command,
                alerts::CommandQueue& commands) {
    monitor.listeners.emplace_back([](const alerts::AlertEvent& e, const alerts::Rule& rule) {
        const std::string line = alerts::eventLine(e, rule.comparison);
        log::print(line);
        // The kind follows the level being entered: a fall from critical to warning is reported as
        // a warning, and a return to ok as information.
        const auto kind = e.to == alerts::Level::Critical  ? os::EventKind::Error
                          : e.to == alerts::Level::Warning ? os::EventKind::Warning
                                                           : os::EventKind::Information;
        // A failed report is only logged; the change itself stands and later listeners still run.
        if (Status reported = os::reportEvent(kind, line); !reported) {
            log::print("The alert is not in the system's event log: " + reported.message());
        }
    });
    if (command) {
        alerts::runCommandOnEvents(monitor, commands, *command, [](const std::string& line) { log::print(line); });
    }
    // Comes last, once the listeners are in place. The monitor's rules and keeping must be set
    // before this function is called, since the start restores state from the kept events.
    alerts::startMonitor(monitor);
}

} // namespace hostpulse
