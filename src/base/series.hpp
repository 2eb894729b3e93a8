#pragma once
// One step of the machine's readings as named series: what the store keeps
// and what the alert rules watch. A name is "<group>.<figure>" for the whole
// machine ("cpu.busy_percent") or "<group>.<figure>[<device>]" for one device
// ("network.receive_bytes_per_second[eth0]"); the device is everything
// between the first "[" and the last "]", so any device name fits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostpulse {

struct SeriesValue {
    std::string name;
    double value = 0;
};

// A process as one step saw it.
struct ProcessSample {
    std::uint32_t pid = 0;
    std::string name;
    double cpuPercent = 0; // share of the whole machine over the step
    std::uint64_t memoryBytes = 0;
};

struct StepSeries {
    double time = 0; // Unix seconds
    std::int64_t stepSeconds = 0;
    std::vector<SeriesValue> values;
    // Every process of the step, when the table was read.
    std::optional<std::vector<ProcessSample>> processes;
};

// The parts of a series name.
struct SeriesName {
    std::string_view group;  // "network"
    std::string_view figure; // "receive_bytes_per_second"
    std::optional<std::string_view> device;
};

// Splits a name as above; nullopt for a name of another shape.
inline std::optional<SeriesName> splitSeriesName(std::string_view name) {
    const std::size_t open = name.find('[');
    std::string_view head = name.substr(0, open);
    std::optional<std::string_view> device;
    if (open != std::string_view::npos) {
        if (name.back() != ']' || name.size() < open + 2) return std::nullopt;
        device = name.substr(open + 1, name.size() - open - 2);
    }
    const std::size_t dot = head.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == head.size()) return std::nullopt;
    return SeriesName{head.substr(0, dot), head.substr(dot + 1), device};
}

} // namespace hostpulse
