#pragma once
// The last hour of the rates (each core's busy percent, each interface's and
// disk's bytes per second) in rings sized once at start, so memory does not
// grow with uptime. Steps are numbered; the rings hold the newest `capacity`.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostpulse::readings {

// Devices of each kind tracked at once; a device beyond these shows in
// /readings but not in the rings. A slot is reused once its device has been
// absent for the rings' whole span.
inline constexpr std::size_t kMaxTrackedDevices = 16;
// Logical processors tracked (the rest show in /readings only).
inline constexpr std::size_t kMaxTrackedCores = 256;

// A device's two rates at one step.
struct DeviceRate {
    std::string_view name;
    double first = 0;  // receive, or read
    double second = 0; // transmit, or write
};

// One device's columns; NaN where it was absent.
struct DeviceColumns {
    std::string name;
    std::vector<float> first, second;
    std::uint64_t lastSeen = 0; // the last step it was present at
    bool used = false;
};

struct RateRings {
    std::size_t capacity = 0;
    std::uint64_t first = 0; // numbers held: [first, next)
    std::uint64_t next = 0;
    std::vector<double> time;            // Unix seconds of each step
    std::vector<std::vector<float>> cpu; // per core; NaN where unknown
    std::vector<DeviceColumns> network;  // kMaxTrackedDevices slots
    std::vector<DeviceColumns> disks;
};

// Steps held for a step of `stepSeconds`: an hour's worth, at least one.
std::size_t ringCapacity(std::int64_t stepSeconds);

// Empty rings of `capacity` steps.
RateRings makeRings(std::size_t capacity);

// Appends step `number` (one more than the last one appended, or the first);
// a value of NaN is unknown. The core count is fixed by the first step.
void appendStep(RateRings& rings, std::uint64_t number, double time, const std::vector<double>& coreBusy,
                const std::vector<DeviceRate>& network, const std::vector<DeviceRate>& disks);

// Bytes the rings hold in their buffers.
std::size_t ringBytes(const RateRings& rings);

// Steps [from, rings.next) copied out, with the devices present at any of them.
struct DeviceSlice {
    std::string name;
    std::vector<float> first, second;
};
struct HistorySlice {
    std::int64_t stepSeconds = 0;
    std::uint64_t first = 0;
    std::uint64_t next = 0;
    std::vector<double> time;
    std::vector<std::vector<float>> cpu;
    std::vector<DeviceSlice> network, disks;
};

// What a client that asks `since` gets: the steps from `since` on when the
// rings still hold it; everything held when it is older than that (the client
// fell behind) or newer than the last step (the service started over, or the
// clock went back).
HistorySlice sliceSince(const RateRings& rings, std::int64_t stepSeconds, std::optional<std::uint64_t> since);

// The body of GET /readings/history, with its line feed.
std::string historyAnswer(const HistorySlice& slice);

} // namespace hostpulse::readings
