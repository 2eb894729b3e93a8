#pragma once
// The collector: on a fixed step, off the I/O threads, it reads the machine's
// wider readings, forms the rates over the last step, appends them to the
// rings and publishes one snapshot. Handlers only copy what it published.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/result.hpp"
#include "os/core_times.hpp"
#include "os/disk_counters.hpp"
#include "os/memory.hpp"
#include "os/net_counters.hpp"
#include "os/nvidia.hpp"
#include "os/process_table.hpp"
#include "os/temperatures.hpp"
#include "os/volumes.hpp"
#include "readings/rate_rings.hpp"
#include "readings/readings_data.hpp"

namespace hostpulse::readings {

using SteadyClock = std::chrono::steady_clock;

// Where a step's readings come from: the process wires the platform's, tests
// their own. An empty function is a facility this build does not have.
struct ReadingSources {
    std::function<Status(std::vector<os::CoreTimes>&)> coreTimes;
    std::uint64_t coreUnitsPerSecond = 100;
    std::function<Status(std::vector<os::InterfaceCounters>&)> interfaces;
    std::function<Status(std::vector<os::DiskCounters>&)> disks;
    std::function<Status(std::vector<os::VolumeSpace>&)> volumes;
    std::function<Result<std::uint64_t>()> uptimeMilliseconds;
    std::function<Result<os::MemoryStatus>()> memory;
    std::function<Status(std::vector<os::ProcessEntry>&)> processes;
    std::uint64_t processUnitsPerSecond = 100;
    // The store keeps each minute's busiest processes: the table is read every
    // `allProcessesEvery` steps (0: only for a view), each process's CPU share
    // since the last read and its memory kept in Snapshot::allProcesses.
    std::uint64_t allProcessesEvery = 0;
    std::function<Status(std::vector<os::TemperatureSensor>&)> temperatures;
    // Loads the GPU library; called once, by the first step.
    std::function<Status()> openGpus;
    std::function<Status(std::vector<os::nvidia::Gpu>&)> gpus;
    std::function<SteadyClock::time_point()> steadyNow;
    std::function<double()> unixNow;
    // Where the collector's log lines go.
    std::function<void(std::string_view)> log;
};

// Temperatures are read at most this often, and after a read that found no
// sensor only every kTemperatureRetry.
inline constexpr std::chrono::seconds kTemperaturePeriod{10};
inline constexpr std::chrono::minutes kTemperatureRetry{10};
// The process table is read while some client asked /readings this recently.
inline constexpr std::chrono::seconds kProcessInterest{60};
// How many processes each top list takes.
inline constexpr std::size_t kTopProcesses = 10;

// A facility's last failure, so that it is logged once per kind (again when
// the text changes) and once when it recovers.
struct FacilityHealth {
    std::optional<std::string> failure;
};

// What the steps keep between them; touched by the stepping thread only.
struct StepMemory {
    std::uint64_t nextNumber = 0;
    bool numbered = false;
    std::optional<SteadyClock::time_point> lastStepAt;
    std::vector<os::CoreTimes> cores, previousCores, shownCores;
    std::vector<os::InterfaceCounters> interfaces, previousInterfaces;
    std::vector<os::DiskCounters> disks, previousDisks;
    std::vector<os::VolumeSpace> volumes;
    std::vector<os::ProcessEntry> table;
    // (pid, cpu time) of the last table read, by pid.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> previousTimes, times;
    std::optional<SteadyClock::time_point> lastTableAt;
    std::uint64_t stepsSinceTable = 0; // steps since the table was last read
    std::optional<std::uint64_t> processCount;
    std::vector<os::TemperatureSensor> temperatures;
    std::optional<SteadyClock::time_point> lastTemperatureAt;
    bool temperaturesFound = false;
    bool gpusOpened = false;
    bool gpusAvailable = false;
    std::vector<os::nvidia::Gpu> gpus;
    std::optional<std::int64_t> bootTime;
    FacilityHealth coreHealth, interfaceHealth, diskHealth, volumeHealth, uptimeHealth, memoryHealth, processHealth,
        temperatureHealth, gpuHealth;
};

struct Collector {
    Collector(ReadingSources sources, std::int64_t stepSeconds);

    ReadingSources sources;
    std::int64_t stepSeconds;
    StepMemory memory;

    // What handlers read, behind lock.
    std::mutex lock;
    std::shared_ptr<const Snapshot> latest;
    RateRings rings;
    // Until when a /readings client wants the process table.
    std::optional<SteadyClock::time_point> tableWantedUntil;
    // A scrape asked for the process count: the next step reads the table once.
    bool countWanted = false;
    // Called with each step's snapshot once it is published, on the
    // collector's thread (the store and the alert rules take its series so);
    // `memory` is the step's own there. Set before the first step.
    std::function<void(const Snapshot&)> afterStep;
};

// One step: read, form the rates, append to the rings, publish.
void takeStep(Collector& collector);

// A /readings request: the process table is read for the next minute.
void markProcessTableWanted(Collector& collector);
// A scrape: the next step reads the process table once, for the count.
void markProcessCountWanted(Collector& collector);

// The last published snapshot (none before the first step).
std::shared_ptr<const Snapshot> latestSnapshot(Collector& collector);

// GET /readings's body, with its line feed.
std::string readingsAnswer(const Snapshot& snapshot);
// The body before the first step: every part empty.
std::string emptyReadingsAnswer(std::int64_t stepSeconds);

// The history a client at `since` is missing (see sliceSince), copied under the lock.
HistorySlice historySince(Collector& collector, std::optional<std::uint64_t> since);

// Steps for ever, first at once, then every stepSeconds on a fixed schedule;
// a step that overruns leaves one step pending, taken at once, and drops the
// others. Spawned on the collector's own thread (a pool of one), which waits
// for the timer and takes the step itself: one wake a step, none of the
// server's threads. Ends when that pool is stopped.
asio::awaitable<void> runCollector(Collector& collector);

} // namespace hostpulse::readings
