#pragma once
// One step's readings as /readings shows them, and the raw counters /metrics
// shows beside them. A published snapshot is never changed again.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json/field.hpp"
#include "os/core_times.hpp"
#include "os/disk_counters.hpp"
#include "os/net_counters.hpp"
#include "os/nvidia.hpp"
#include "os/temperatures.hpp"
#include "os/volumes.hpp"

namespace hostpulse::readings {

struct CoreView {
    double busyPercent = 0;
};
struct CpuView {
    std::vector<CoreView> cores;
};
struct InterfaceView {
    std::string name;
    bool up = false;
    double receivePerSecond = 0;
    double transmitPerSecond = 0;
    std::uint64_t receiveTotal = 0;
    std::uint64_t transmitTotal = 0;
};
struct DiskView {
    std::string name;
    double readPerSecond = 0;
    double writePerSecond = 0;
    std::optional<double> busyPercent; // none where the system keeps no busy time
};
struct VolumeView {
    std::string name;
    std::string fileSystem;
    std::uint64_t sizeBytes = 0;
    std::uint64_t freeBytes = 0;
};
struct ProcessView {
    std::uint32_t pid = 0;
    std::string name;
    double cpuPercent = 0; // share of the whole machine over the last step
    std::uint64_t memoryBytes = 0;
};
struct ProcessesView {
    std::uint64_t count = 0;
    std::vector<ProcessView> top; // by CPU, then the heaviest by memory, each once; ordered by CPU
};
struct TemperatureView {
    std::string name;
    double celsius = 0;
};
struct GpuView {
    std::string name;
    std::optional<unsigned> utilizationPercent;
    std::optional<std::uint64_t> memoryUsedBytes;
    std::optional<std::uint64_t> memoryTotalBytes;
    std::optional<unsigned> temperatureCelsius;
    std::optional<double> powerWatts;
    std::optional<unsigned> fanPercent;
};

// The body of GET /readings.
struct ReadingsView {
    double time = 0; // Unix seconds, to the millisecond
    std::int64_t stepSeconds = 0;
    std::optional<std::uint64_t> uptimeSeconds;
    std::optional<std::int64_t> bootTimeSeconds;
    CpuView cpu;
    std::vector<InterfaceView> network; // real interfaces only
    std::vector<DiskView> disks;
    std::vector<VolumeView> volumes;
    std::optional<ProcessesView> processes; // none unless /readings was asked in the last minute
    std::vector<TemperatureView> temperatures;
    std::vector<GpuView> gpus;
};

constexpr auto jsonFields(const CoreView*) { return std::tuple{json::field("busy_percent", &CoreView::busyPercent)}; }
constexpr auto jsonFields(const CpuView*) { return std::tuple{json::field("cores", &CpuView::cores)}; }
constexpr auto jsonFields(const InterfaceView*) {
    return std::tuple{json::field("name", &InterfaceView::name),
                      json::field("up", &InterfaceView::up),
                      json::field("receive_bytes_per_second", &InterfaceView::receivePerSecond),
                      json::field("transmit_bytes_per_second", &InterfaceView::transmitPerSecond),
                      json::field("receive_bytes_total", &InterfaceView::receiveTotal),
                      json::field("transmit_bytes_total", &InterfaceView::transmitTotal)};
}
constexpr auto jsonFields(const DiskView*) {
    return std::tuple{json::field("name", &DiskView::name),
                      json::field("read_bytes_per_second", &DiskView::readPerSecond),
                      json::field("write_bytes_per_second", &DiskView::writePerSecond),
                      json::field("busy_percent", &DiskView::busyPercent)};
}
constexpr auto jsonFields(const VolumeView*) {
    return std::tuple{json::field("name", &VolumeView::name), json::field("file_system", &VolumeView::fileSystem),
                      json::field("size_bytes", &VolumeView::sizeBytes),
                      json::field("free_bytes", &VolumeView::freeBytes)};
}
constexpr auto jsonFields(const ProcessView*) {
    return std::tuple{json::field("pid", &ProcessView::pid), json::field("name", &ProcessView::name),
                      json::field("cpu_percent", &ProcessView::cpuPercent),
                      json::field("memory_bytes", &ProcessView::memoryBytes)};
}
constexpr auto jsonFields(const ProcessesView*) {
    return std::tuple{json::field("count", &ProcessesView::count), json::field("top", &ProcessesView::top)};
}
constexpr auto jsonFields(const TemperatureView*) {
    return std::tuple{json::field("name", &TemperatureView::name), json::field("celsius", &TemperatureView::celsius)};
}
constexpr auto jsonFields(const GpuView*) {
    return std::tuple{json::field("name", &GpuView::name),
                      json::field("utilization_percent", &GpuView::utilizationPercent),
                      json::field("memory_used_bytes", &GpuView::memoryUsedBytes),
                      json::field("memory_total_bytes", &GpuView::memoryTotalBytes),
                      json::field("temperature_celsius", &GpuView::temperatureCelsius),
                      json::field("power_watts", &GpuView::powerWatts),
                      json::field("fan_percent", &GpuView::fanPercent)};
}
constexpr auto jsonFields(const ReadingsView*) {
    return std::tuple{json::field("time", &ReadingsView::time),
                      json::field("step_seconds", &ReadingsView::stepSeconds),
                      json::field("uptime_seconds", &ReadingsView::uptimeSeconds),
                      json::field("boot_time_seconds", &ReadingsView::bootTimeSeconds),
                      json::field("cpu", &ReadingsView::cpu),
                      json::field("network", &ReadingsView::network),
                      json::field("disks", &ReadingsView::disks),
                      json::field("volumes", &ReadingsView::volumes),
                      json::field("processes", &ReadingsView::processes),
                      json::field("temperatures", &ReadingsView::temperatures),
                      json::field("gpus", &ReadingsView::gpus)};
}

// Physical memory at the step.
struct MemoryFigures {
    std::uint64_t usedBytes = 0; // total less what is available
    std::uint64_t totalBytes = 0;
};

// One step: the view above, the counters /metrics shows, and what the store
// keeps beside them.
struct Snapshot {
    std::uint64_t number = 0; // the step's number (see RateRings)
    ReadingsView view;
    // Whether the rates and busy shares cover a step (the first step has
    // nothing to compare with: its rates read 0 and mean nothing).
    bool rates = false;
    // All logical processors together, from the summed core times.
    std::optional<double> cpuBusyPercent;
    std::optional<MemoryFigures> memory;
    // Every process of the step, when the sources ask for it (everyProcess).
    std::optional<std::vector<ProcessView>> allProcesses;
    // Per logical processor, never below what was shown before, in units of
    // coreUnitsPerSecond.
    std::vector<os::CoreTimes> coreCounters;
    std::uint64_t coreUnitsPerSecond = 1;
    std::vector<os::InterfaceCounters> interfaces; // every interface, loopback and pseudo ones too
    std::vector<os::DiskCounters> disks;
    std::vector<os::VolumeSpace> volumes;
    std::optional<std::uint64_t> processCount; // from the last table read
    std::vector<os::TemperatureSensor> temperatures;
    std::vector<os::nvidia::Gpu> gpus;
};

} // namespace hostpulse::readings
