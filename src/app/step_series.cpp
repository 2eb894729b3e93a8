/*
 * Flattens one collector snapshot into name and value pairs, plus the process table when the
 * snapshot carries one. Device series have the device's name or index in brackets, so a series
 * keeps its identity across steps only while that name or index stays the same. An absent reading
 * yields no entry instead of a zero, which keeps a gap distinct from a measured 0.
 */
#include "app/step_series.hpp"

#include <string>
#include <utility>

namespace hostpulse {
namespace {

void add(StepSeries& out, std::string name, double value) { out.values.push_back({std::move(name), value}); }

// For "disk.busy_percent" and "sda" this gives disk.busy_percent[sda]; the name goes in as it is,
// without escaping.
std::string device(const char* figure, const std::string& name) { return std::string(figure) + "[" + name + "]"; }

} // namespace

StepSeries stepSeriesOf(const readings::Snapshot& snap) {
    const readings::ReadingsView& v = snap.view;
    StepSeries out;
    out.time = v.time;
    out.stepSeconds = v.stepSeconds;
    if (snap.rates && snap.cpuBusyPercent) add(out, "cpu.busy_percent", *snap.cpuBusyPercent);
    if (snap.memory) {
        const auto used = static_cast<double>(snap.memory->usedBytes);
        const auto total = static_cast<double>(snap.memory->totalBytes);
        add(out, "memory.used_bytes", used);
        add(out, "memory.total_bytes", total);
        // A total of 0 has no meaningful share, so only the percentage is left out. With 4 GiB
        // used of 16 GiB it is 25.
        if (total > 0) add(out, "memory.used_percent", 100.0 * used / total);
    }
    if (snap.rates) {
        for (std::size_t i = 0; i < v.cpu.cores.size(); ++i) {
            add(out, device("core.busy_percent", std::to_string(i)), v.cpu.cores[i].busyPercent);
        }
        for (const auto& n : v.network) {
            add(out, device("network.receive_bytes_per_second", n.name), n.receivePerSecond);
            add(out, device("network.transmit_bytes_per_second", n.name), n.transmitPerSecond);
        }
        for (const auto& d : v.disks) {
            add(out, device("disk.read_bytes_per_second", d.name), d.readPerSecond);
            add(out, device("disk.write_bytes_per_second", d.name), d.writePerSecond);
            if (d.busyPercent) add(out, device("disk.busy_percent", d.name), *d.busyPercent);
        }
    }
    for (const auto& vol : v.volumes) {
        // Free space is capped at the size because the unsigned subtraction would otherwise wrap:
        // size 100 and free 120 give 0 used, not 2^64 - 20.
        const std::uint64_t used = vol.sizeBytes - std::min(vol.freeBytes, vol.sizeBytes);
        add(out, device("volume.used_bytes", vol.name), static_cast<double>(used));
        add(out, device("volume.free_bytes", vol.name), static_cast<double>(vol.freeBytes));
        if (vol.sizeBytes > 0) {
            add(out, device("volume.used_percent", vol.name),
                100.0 * static_cast<double>(used) / static_cast<double>(vol.sizeBytes));
        }
    }
    for (const auto& t : v.temperatures) add(out, device("temperature.celsius", t.name), t.celsius);
    // GPUs are told apart by their position in the list. Each figure is optional by itself, so a
    // card may have a temperature series and no fan series.
    for (std::size_t i = 0; i < v.gpus.size(); ++i) {
        const auto& g = v.gpus[i];
        const std::string index = std::to_string(i);
        if (g.utilizationPercent) add(out, device("gpu.utilization_percent", index), *g.utilizationPercent);
        if (g.memoryUsedBytes)
            add(out, device("gpu.memory_used_bytes", index), static_cast<double>(*g.memoryUsedBytes));
        if (g.temperatureCelsius) add(out, device("gpu.temperature_celsius", index), *g.temperatureCelsius);
        if (g.powerWatts) add(out, device("gpu.power_watts", index), *g.powerWatts);
        if (g.fanPercent) add(out, device("gpu.fan_percent", index), *g.fanPercent);
    }
    if (snap.processCount) add(out, "processes.count", static_cast<double>(*snap.processCount));
    // Assigned only when the snapshot has the full table; the count above does not depend on it.
    if (snap.allProcesses) {
        std::vector<ProcessSample> all;
        all.reserve(snap.allProcesses->size());
        for (const auto& p : *snap.allProcesses) all.push_back({p.pid, p.name, p.cpuPercent, p.memoryBytes});
        out.processes = std::move(all);
    }
    return out;
}

} // namespace hostpulse
