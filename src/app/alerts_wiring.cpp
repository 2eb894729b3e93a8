#include "app/alerts_wiring.hpp"

#include <memory>
#include <string>

#include "alerts/alerts_config.hpp"
#include "alerts/event_json.hpp"
#include "app/config.hpp"
#include "os/event_log.hpp"
#include "os/file_io.hpp"
#include "runtime/log.hpp"
#include "sysinfo/memory_reading.hpp"

namespace hostpulse {
namespace {

// `gave`: the facility's readings of this step are there.
void addHealth(StepSeries& step, const char* facility, const readings::FacilityHealth& health, bool gave,
               bool& worked) {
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

StepSeries alertSeriesOf(readings::Collector& collector, FacilityRecord& record) {
    StepSeries step;
    const auto snapshot = readings::latestSnapshot(collector);
    if (!snapshot) return step;
    const readings::ReadingsView& view = snapshot->view;
    step.time = view.time;
    step.stepSeconds = view.stepSeconds;
    auto add = [&step](std::string name, double value) { step.values.push_back({std::move(name), value}); };
    if (!view.cpu.cores.empty()) {
        double sum = 0;
        for (std::size_t i = 0; i < view.cpu.cores.size(); ++i) {
            sum += view.cpu.cores[i].busyPercent;
            add("core.busy_percent[" + std::to_string(i) + "]", view.cpu.cores[i].busyPercent);
        }
        add("cpu.busy_percent", sum / static_cast<double>(view.cpu.cores.size()));
    }
    if (auto memory = sysinfo::readMemory(); memory && memory.value().totalBytes > 0) {
        const auto& m = memory.value();
        add("memory.used_bytes", static_cast<double>(m.usedBytes));
        add("memory.total_bytes", static_cast<double>(m.totalBytes));
        add("memory.used_percent", static_cast<double>(m.usedBytes) / static_cast<double>(m.totalBytes) * 100);
    }
    for (const auto& n : view.network) {
        add("network.receive_bytes_per_second[" + n.name + "]", n.receivePerSecond);
        add("network.transmit_bytes_per_second[" + n.name + "]", n.transmitPerSecond);
    }
    for (const auto& d : view.disks) {
        add("disk.read_bytes_per_second[" + d.name + "]", d.readPerSecond);
        add("disk.write_bytes_per_second[" + d.name + "]", d.writePerSecond);
        if (d.busyPercent) add("disk.busy_percent[" + d.name + "]", *d.busyPercent);
    }
    for (const auto& v : view.volumes) {
        const std::uint64_t used = v.sizeBytes - std::min(v.freeBytes, v.sizeBytes);
        add("volume.used_bytes[" + v.name + "]", static_cast<double>(used));
        add("volume.free_bytes[" + v.name + "]", static_cast<double>(v.freeBytes));
        if (v.sizeBytes > 0) {
            add("volume.used_percent[" + v.name + "]",
                static_cast<double>(used) / static_cast<double>(v.sizeBytes) * 100);
        }
    }
    for (const auto& t : view.temperatures) add("temperature.celsius[" + t.name + "]", t.celsius);
    for (std::size_t i = 0; i < view.gpus.size(); ++i) {
        const auto& g = view.gpus[i];
        const std::string device = "[" + std::to_string(i) + "]";
        if (g.utilizationPercent) add("gpu.utilization_percent" + device, *g.utilizationPercent);
        if (g.memoryUsedBytes) add("gpu.memory_used_bytes" + device, static_cast<double>(*g.memoryUsedBytes));
        if (g.temperatureCelsius) add("gpu.temperature_celsius" + device, *g.temperatureCelsius);
        if (g.powerWatts) add("gpu.power_watts" + device, *g.powerWatts);
        if (g.fanPercent) add("gpu.fan_percent" + device, *g.fanPercent);
    }
    if (snapshot->processCount) add("processes.count", static_cast<double>(*snapshot->processCount));
    const readings::StepMemory& m = collector.memory;
    addHealth(step, "cpu", m.coreHealth, !m.cores.empty(), record.cpu);
    addHealth(step, "network", m.interfaceHealth, !m.interfaces.empty(), record.network);
    addHealth(step, "disks", m.diskHealth, !m.disks.empty(), record.disks);
    addHealth(step, "volumes", m.volumeHealth, !m.volumes.empty(), record.volumes);
    addHealth(step, "uptime", m.uptimeHealth, m.bootTime.has_value(), record.uptime);
    addHealth(step, "processes", m.processHealth, m.processCount.has_value(), record.processes);
    addHealth(step, "temperatures", m.temperatureHealth, m.temperaturesFound, record.temperatures);
    addHealth(step, "gpus", m.gpuHealth, m.gpusAvailable && !m.gpus.empty(), record.gpus);
    return step;
}

void wireAlerts(alerts::Monitor& monitor, readings::Collector& collector,
                const std::optional<alerts::AlertCommand>& command, alerts::CommandQueue& commands) {
    monitor.listeners.emplace_back([](const alerts::AlertEvent& e, const alerts::Rule& rule) {
        const std::string line = alerts::eventLine(e, rule.comparison);
        log::print(line);
        const auto kind = e.to == alerts::Level::Critical  ? os::EventKind::Error
                          : e.to == alerts::Level::Warning ? os::EventKind::Warning
                                                           : os::EventKind::Information;
        if (Status reported = os::reportEvent(kind, line); !reported) {
            log::print("The alert is not in the system's event log: " + reported.message());
        }
    });
    if (command) {
        alerts::runCommandOnEvents(monitor, commands, *command, [](const std::string& line) { log::print(line); });
    }
    alerts::startMonitor(monitor);
    auto record = std::make_shared<FacilityRecord>();
    collector.afterStep = [&monitor, record](readings::Collector& c) {
        const StepSeries step = alertSeriesOf(c, *record);
        if (!step.values.empty()) alerts::observeStep(monitor, step);
    };
}

} // namespace hostpulse
