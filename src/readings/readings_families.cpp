/*
 * Writes a published snapshot as metrics text, appended to the caller's string. The helpers each
 * handle one kind of reading and write nothing when the snapshot has none, so a family's head does
 * not appear without samples. Within a helper, one family is finished before the next begins,
 * which is why the same devices are looped over several times. The scrape's entry point also asks
 * the collector for a process count, but it does not wait for a step and writes from the last
 * snapshot.
 */
#include "readings/readings_families.hpp"

#include <charconv>
#include <string_view>

#include "base/exposition.hpp"

namespace hostpulse::readings {
namespace {

using namespace exposition;

// A small number as label text.
struct Number {
    // The largest 64-bit number has 20 digits, so the conversion fits and its error code needs no
    // check. No terminating zero is written; the length marks the end.
    char text[24];
    std::size_t length = 0;
    explicit Number(std::uint64_t n) {
        const auto [end, ec] = std::to_chars(text, text + sizeof text, n);
        length = static_cast<std::size_t>(end - text);
    }
    // The view points into this object's own buffer, so the Number must outlive every use of the
    // view.
    std::string_view view() const { return {text, length}; }
};

// One division of integer units, so a counter reads as the system counted it.
double inSeconds(std::uint64_t units, std::uint64_t perSecond) {
    // 1234 units at 100 per second read as 12.34. A zero rate counts as 1, so the result stays
    // finite.
    return static_cast<double>(units) / static_cast<double>(perSecond == 0 ? 1 : perSecond);
}

void appendCores(std::string& out, const Snapshot& s) {
    if (s.coreCounters.empty()) return;
    constexpr std::string_view name = "hostpulse_cpu_core_seconds_total";
    appendFamilyHead(out, name, "Processor time of each logical processor, by mode.", "counter");
    for (std::size_t i = 0; i < s.coreCounters.size(); ++i) {
        // The label is the processor's position in coreCounters. It is held in a local because the
        // three samples below use views of its text.
        const Number cpu(i);
        const os::CoreTimes& t = s.coreCounters[i];
        appendSample(out, name, {{"cpu", cpu.view()}, {"mode", "user"}}, inSeconds(t.user, s.coreUnitsPerSecond));
        appendSample(out, name, {{"cpu", cpu.view()}, {"mode", "system"}}, inSeconds(t.system, s.coreUnitsPerSecond));
        appendSample(out, name, {{"cpu", cpu.view()}, {"mode", "idle"}}, inSeconds(t.idle, s.coreUnitsPerSecond));
    }
}

void appendNetwork(std::string& out, const Snapshot& s) {
    if (s.interfaces.empty()) return;
    constexpr std::string_view rx = "hostpulse_network_receive_bytes_total";
    constexpr std::string_view tx = "hostpulse_network_transmit_bytes_total";
    constexpr std::string_view up = "hostpulse_network_up";
    appendFamilyHead(out, rx, "Bytes received by each network interface, loopback and pseudo ones included.",
                     "counter");
    // One loop per family keeps each family's samples together under its own head; a single loop
    // over the interfaces would mix the three.
    for (const auto& i : s.interfaces) appendSample(out, rx, {{"device", i.name}}, i.receiveBytes);
    appendFamilyHead(out, tx, "Bytes sent by each network interface, loopback and pseudo ones included.", "counter");
    for (const auto& i : s.interfaces) appendSample(out, tx, {{"device", i.name}}, i.transmitBytes);
    appendFamilyHead(out, up, "Whether each network interface is operationally up (1) or not (0).", "gauge");
    // An interface that is down still gets its sample, with the value 0, so it can be told from
    // one that is gone.
    for (const auto& i : s.interfaces) appendSample(out, up, {{"device", i.name}}, std::uint64_t{i.up ? 1u : 0u});
}

void appendDisks(std::string& out, const Snapshot& s) {
    if (s.disks.empty()) return;
    constexpr std::string_view read = "hostpulse_disk_read_bytes_total";
    constexpr std::string_view written = "hostpulse_disk_written_bytes_total";
    constexpr std::string_view busy = "hostpulse_disk_busy_seconds_total";
    appendFamilyHead(out, read, "Bytes read from each physical disk.", "counter");
    for (const auto& d : s.disks) appendSample(out, read, {{"device", d.name}}, d.readBytes);
    appendFamilyHead(out, written, "Bytes written to each physical disk.", "counter");
    for (const auto& d : s.disks) appendSample(out, written, {{"device", d.name}}, d.writeBytes);
    // Busy time is optional for each disk. The head is written only if at least one disk has it,
    // so this has to be known before the samples are written.
    bool anyBusy = false;
    for (const auto& d : s.disks) anyBusy = anyBusy || d.busyMilliseconds.has_value();
    if (!anyBusy) return;
    appendFamilyHead(out, busy, "Time each physical disk had I/O in flight.", "counter");
    for (const auto& d : s.disks) {
        // Milliseconds become seconds: 1500 is written as 1.5. A disk without the figure is
        // skipped, since a 0 would claim that it had been idle.
        if (d.busyMilliseconds) appendSample(out, busy, {{"device", d.name}}, inSeconds(*d.busyMilliseconds, 1000));
    }
}

void appendVolumes(std::string& out, const Snapshot& s) {
    if (s.volumes.empty()) return;
    constexpr std::string_view size = "hostpulse_volume_size_bytes";
    constexpr std::string_view free = "hostpulse_volume_free_bytes";
    constexpr std::string_view available = "hostpulse_volume_available_bytes";
    appendFamilyHead(out, size, "Size of each fixed volume.", "gauge");
    // The three volume families carry the same two labels, so their samples for one volume can be
    // matched, for instance to divide free space by size.
    for (const auto& v : s.volumes)
        appendSample(out, size, {{"volume", v.name}, {"file_system", v.fileSystem}}, v.sizeBytes);
    appendFamilyHead(out, free, "Free space of each fixed volume.", "gauge");
    for (const auto& v : s.volumes)
        appendSample(out, free, {{"volume", v.name}, {"file_system", v.fileSystem}}, v.freeBytes);
    appendFamilyHead(out, available, "Free space of each fixed volume that the service's user may take.", "gauge");
    for (const auto& v : s.volumes) {
        appendSample(out, available, {{"volume", v.name}, {"file_system", v.fileSystem}}, v.availableBytes);
    }
}

void appendTemperatures(std::string& out, const Snapshot& s) {
    if (s.temperatures.empty()) return;
    constexpr std::string_view name = "hostpulse_temperature_celsius";
    appendFamilyHead(out, name, "Each temperature sensor the system exposes.", "gauge");
    for (const auto& t : s.temperatures) appendSample(out, name, {{"sensor", t.name}}, t.celsius);
}

void appendGpus(std::string& out, const Snapshot& s) {
    if (s.gpus.empty()) return;
    // The index texts are made once and live to the end of the function, because the labels are
    // views into them. Entry i belongs to s.gpus[i], so both must keep the same order.
    std::vector<Number> index;
    index.reserve(s.gpus.size());
    // The library's device index, so that two cards of one model stay apart.
    for (const auto& g : s.gpus) index.emplace_back(g.index);
    appendFamilyHead(out, "hostpulse_nvidia_gpu_info", "Each NVIDIA GPU the vendor's library lists.", "gauge");
    // The value is a constant 1; what this family tells is in its labels.
    for (std::size_t i = 0; i < s.gpus.size(); ++i) {
        appendSample(out, "hostpulse_nvidia_gpu_info", {{"gpu", index[i].view()}, {"name", s.gpus[i].name}},
                     std::uint64_t{1});
    }
    // One gauge per figure; a device that does not report it has no series.
    auto family = [&](std::string_view name, std::string_view help, auto figure) {
        // `figure` takes a GPU and returns an optional value. It is called once over the cards to
        // see whether the family is needed, then again to write it: with two cards of which one
        // reports a fan, the family has one series, and with none it is left out, head included.
        bool any = false;
        for (const auto& g : s.gpus) any = any || figure(g).has_value();
        if (!any) return;
        appendFamilyHead(out, name, help, "gauge");
        for (std::size_t i = 0; i < s.gpus.size(); ++i) {
            // This tests whether a value is present, not whether it is nonzero, so a reading of 0
            // is still written.
            if (const auto v = figure(s.gpus[i])) {
                appendSample(out, name, {{"gpu", index[i].view()}, {"name", s.gpus[i].name}}, *v);
            }
        }
    };
    using G = os::nvidia::Gpu;
    // 45 percent becomes 0.45, and a missing figure stays missing. The cast comes before the
    // division, as integer division would turn everything below 100 into 0.
    auto ratio = [](const std::optional<unsigned>& p) {
        return p ? std::optional<double>(static_cast<double>(*p) / 100) : std::nullopt;
    };
    // Generic, so that it takes optionals of different integer types. A double holds whole numbers
    // exactly up to 2^53, which is far above the byte counts of a GPU's memory.
    auto number = [](const auto& p) { return p ? std::optional<double>(static_cast<double>(*p)) : std::nullopt; };
    family("hostpulse_nvidia_gpu_utilization_ratio", "GPU busy over the driver's last period (0 to 1).",
           [&](const G& g) { return ratio(g.utilizationPercent); });
    family("hostpulse_nvidia_gpu_memory_utilization_ratio",
           "Memory controller busy over the driver's last period (0 to 1).",
           [&](const G& g) { return ratio(g.memoryUtilizationPercent); });
    family("hostpulse_nvidia_gpu_memory_used_bytes", "GPU memory in use.",
           [&](const G& g) { return number(g.memoryUsedBytes); });
    family("hostpulse_nvidia_gpu_memory_total_bytes", "GPU memory in all.",
           [&](const G& g) { return number(g.memoryTotalBytes); });
    family("hostpulse_nvidia_gpu_temperature_celsius", "GPU core temperature.",
           [&](const G& g) { return number(g.temperatureCelsius); });
    // Passed on as it is: it needs no change of unit, and an empty figure already means that there
    // is no series.
    family("hostpulse_nvidia_gpu_power_watts", "GPU power draw.", [&](const G& g) { return g.powerWatts; });
    family("hostpulse_nvidia_gpu_fan_speed_ratio", "GPU fan speed, of its maximum (0 to 1).",
           [&](const G& g) { return ratio(g.fanPercent); });
}

} // namespace

void appendReadingsFamilies(std::string& out, const Snapshot& s) {
    appendCores(out, s);
    appendNetwork(out, s);
    appendDisks(out, s);
    appendVolumes(out, s);
    // Taken from the view, unlike the raw counters above. When the boot time is not known the
    // gauge is left out, because a 0 would read as 1 January 1970.
    if (s.view.bootTimeSeconds) {
        appendGauge(out, "hostpulse_boot_time_seconds", "When the system started, in Unix seconds.",
                    static_cast<double>(*s.view.bootTimeSeconds));
    }
    // The count dates from the last read of the process table, so it can be older than the rest of
    // the snapshot; with no count the gauge is left out.
    if (s.processCount) {
        appendGauge(out, "hostpulse_processes", "Processes the system lists.", *s.processCount);
    }
    appendTemperatures(out, s);
    appendGpus(out, s);
}

void appendCollectorFamilies(std::string& out, Collector& collector) {
    // The mark is for the next step, so the count it brings shows in a later scrape and not in
    // this one.
    markProcessCountWanted(collector);
    // Before the first step there is no snapshot and nothing is appended. The shared pointer keeps
    // this snapshot alive while it is written, even if a step publishes a newer one meanwhile.
    if (const auto snapshot = latestSnapshot(collector)) appendReadingsFamilies(out, *snapshot);
}

} // namespace hostpulse::readings
