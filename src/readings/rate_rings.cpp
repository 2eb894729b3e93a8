/*
 * Stores one figure per step and device in buffers of fixed length, addressed by step number, and
 * turns a range of them into JSON. appendStep moves the window [first, next) and writes the step
 * into the rings; sliceSince later copies part of that window out in step order. historyAnswer
 * works on the copy alone, so the rings may change while it writes. Rings must come from makeRings
 * before the first append, since the slot arithmetic divides by their capacity.
 */
#include "readings/rate_rings.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <tuple>

#include "base/json/json.hpp"

namespace hostpulse::readings {
namespace {

// Fills a cell that has no figure for its step. NaN does not compare equal even to itself, so
// readers must test it with std::isnan, as column does.
constexpr float kUnknown = std::numeric_limits<float>::quiet_NaN();

// Steps a whole capacity apart share a slot, so a new step overwrites the oldest: with a capacity
// of 720, step 725 lands in slot 5, where step 5 was. The capacity must not be zero.
std::size_t slot(const RateRings& rings, std::uint64_t number) {
    return static_cast<std::size_t>(number % rings.capacity);
}

// Places `rate` in the slot of its device (taking a free one for a new
// device); false when all slots are taken.
bool place(RateRings& rings, std::vector<DeviceColumns>& columns, std::uint64_t number, const DeviceRate& rate) {
    DeviceColumns* target = nullptr;
    // The whole list is searched by name before a free slot is taken; otherwise a known device
    // could get a second column when an earlier slot comes free.
    for (auto& c : columns) {
        if (c.used && c.name == rate.name) {
            target = &c;
            break;
        }
    }
    if (target == nullptr) {
        // With a capacity of 720, a device last seen at step 100 gives up its slot at step 820,
        // when the window is [101, 821) and holds none of its figures.
        for (auto& c : columns) {
            // A slot whose device left the rings' span altogether is free again.
            if (!c.used || c.lastSeen + rings.capacity <= number) {
                target = &c;
                target->name = std::string(rate.name);
                target->used = true;
                // Wipes the figures of the slot's former device, which would otherwise read as the
                // new one's history.
                target->first.assign(rings.capacity, kUnknown);
                target->second.assign(rings.capacity, kUnknown);
                break;
            }
        }
    }
    if (target == nullptr) return false;
    // A float keeps 24 significant bits, so byte rates above 16,777,216 may be rounded slightly.
    target->first[slot(rings, number)] = static_cast<float>(rate.first);
    target->second[slot(rings, number)] = static_cast<float>(rate.second);
    // Decides both when the slot may be reused and whether sliceDevices includes the device.
    target->lastSeen = number;
    return true;
}

void placeAll(RateRings& rings, std::vector<DeviceColumns>& columns, std::uint64_t number,
              const std::vector<DeviceRate>& rates) {
    // This step's cells still hold the figures from one capacity ago. They are blanked before the
    // new rates go in, so a device absent now reads as unknown and not as its old rate.
    for (auto& c : columns) {
        if (!c.used) continue;
        c.first[slot(rings, number)] = kUnknown;
        c.second[slot(rings, number)] = kUnknown;
    }
    for (const DeviceRate& r : rates) (void)place(rings, columns, number, r);
}

// Unrolls the ring, oldest step first. `from` must not exceed rings.next, or the unsigned
// subtraction wraps to a huge reserve.
std::vector<float> copyRange(const std::vector<float>& ring, const RateRings& rings, std::uint64_t from) {
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(rings.next - from));
    for (std::uint64_t n = from; n < rings.next; ++n) out.push_back(ring[slot(rings, n)]);
    return out;
}

void sliceDevices(const std::vector<DeviceColumns>& columns, const RateRings& rings, std::uint64_t from,
                  std::vector<DeviceSlice>& out) {
    for (const auto& c : columns) {
        // For a slice from step 50, a device last seen at 49 is left out, while one last seen at
        // 50 gets a full-length column with NaN for the steps after it.
        if (!c.used || c.lastSeen < from || rings.next == from) continue;
        out.push_back({c.name, copyRange(c.first, rings, from), copyRange(c.second, rings, from)});
    }
}

// The JSON of the history answer: NaN becomes null; percents to the
// hundredth and byte rates to the byte, so a float reads as it was meant.
using Column = std::vector<std::optional<double>>;

// `unit` is the number of parts kept of a whole: with 100, 12.3456 becomes 1234.56, then 1235,
// then 12.35; with 1 it rounds to whole numbers. The work is done in double, so a float 12.3 is
// not written as 12.300000190734863.
Column column(const std::vector<float>& values, double unit) {
    Column out;
    out.reserve(values.size());
    for (const float v : values) {
        if (std::isnan(v)) {
            out.emplace_back();
        } else {
            out.emplace_back(std::round(static_cast<double>(v) * unit) / unit);
        }
    }
    return out;
}

struct NetworkColumns {
    std::string name;
    Column receive, transmit;
};
struct DiskColumns {
    std::string name;
    Column read, write;
};
struct HistoryView {
    std::int64_t stepSeconds = 0;
    std::uint64_t first = 0;
    std::uint64_t next = 0;
    std::vector<double> time;
    std::vector<Column> cpu;
    std::vector<NetworkColumns> network;
    std::vector<DiskColumns> disks;
};

constexpr auto jsonFields(const NetworkColumns*) {
    return std::tuple{json::field("name", &NetworkColumns::name), json::field("receive", &NetworkColumns::receive),
                      json::field("transmit", &NetworkColumns::transmit)};
}
constexpr auto jsonFields(const DiskColumns*) {
    return std::tuple{json::field("name", &DiskColumns::name), json::field("read", &DiskColumns::read),
                      json::field("write", &DiskColumns::write)};
}
constexpr auto jsonFields(const HistoryView*) {
    return std::tuple{json::field("step_seconds", &HistoryView::stepSeconds),
                      json::field("first", &HistoryView::first),
                      json::field("next", &HistoryView::next),
                      json::field("time", &HistoryView::time),
                      json::field("cpu", &HistoryView::cpu),
                      json::field("network", &HistoryView::network),
                      json::field("disks", &HistoryView::disks)};
}

} // namespace

// The division rounds down: a step of 5 seconds gives 720 steps, one of 7 gives 514. The early
// return also keeps zero out of the divisor.
std::size_t ringCapacity(std::int64_t stepSeconds) {
    if (stepSeconds <= 0 || stepSeconds >= 3600) return 1;
    return static_cast<std::size_t>(3600 / stepSeconds);
}

RateRings makeRings(std::size_t capacity) {
    RateRings rings;
    // At least one step, because slot takes the remainder by this number.
    rings.capacity = capacity == 0 ? 1 : capacity;
    rings.time.assign(rings.capacity, 0);
    // The slots exist from the start, but each gets its two buffers only when place first hands it
    // to a device.
    rings.network.resize(kMaxTrackedDevices);
    rings.disks.resize(kMaxTrackedDevices);
    return rings;
}

void appendStep(RateRings& rings, std::uint64_t number, double time, const std::vector<double>& coreBusy,
                const std::vector<DeviceRate>& network, const std::vector<DeviceRate>& disks) {
    if (rings.next == rings.first || number != rings.next) {
        // The first step, or numbering that does not follow on: start afresh.
        rings.first = number;
        // Only the device slots are released. The time and core rings keep old figures, which lie
        // outside the new window until a later step overwrites them.
        for (auto& c : rings.network) c.used = false;
        for (auto& c : rings.disks) c.used = false;
    }
    rings.next = number + 1;
    // With a capacity of 720 and first at 0, step 720 makes next 721 and moves first to 1.
    if (rings.next - rings.first > rings.capacity) rings.first = rings.next - rings.capacity;

    const std::size_t at = slot(rings, number);
    rings.time[at] = time;
    // Columns are made at the first step that brings core figures; earlier steps then read as NaN.
    // The number of columns stays as it is from then on, so further cores are ignored.
    if (rings.cpu.empty() && !coreBusy.empty()) {
        rings.cpu.assign(std::min(coreBusy.size(), kMaxTrackedCores), std::vector<float>(rings.capacity, kUnknown));
    }
    // Each column is written at every step, with NaN for a missing core, so no cell keeps a figure
    // from one capacity ago.
    for (std::size_t i = 0; i < rings.cpu.size(); ++i) {
        rings.cpu[i][at] = i < coreBusy.size() ? static_cast<float>(coreBusy[i]) : kUnknown;
    }
    placeAll(rings, rings.network, number, network);
    placeAll(rings, rings.disks, number, disks);
}

// Counts what the buffers have reserved, not what is in use, and leaves out the names and the
// vector objects themselves.
std::size_t ringBytes(const RateRings& rings) {
    std::size_t bytes = rings.time.capacity() * sizeof(double);
    for (const auto& c : rings.cpu) bytes += c.capacity() * sizeof(float);
    for (const auto* kind : {&rings.network, &rings.disks}) {
        for (const auto& c : *kind) bytes += (c.first.capacity() + c.second.capacity()) * sizeof(float);
    }
    return bytes;
}

HistorySlice sliceSince(const RateRings& rings, std::int64_t stepSeconds, std::optional<std::uint64_t> since) {
    HistorySlice s;
    s.stepSeconds = stepSeconds;
    s.next = rings.next;
    std::uint64_t from = rings.first;
    // Both ends count as held. With the window [100, 820), since 820 gives an empty slice, for a
    // client that is up to date, while 99 or 821 gives the whole window.
    if (since && *since >= rings.first && *since <= rings.next) from = *since;
    s.first = from;
    s.time.reserve(static_cast<std::size_t>(rings.next - from));
    for (std::uint64_t n = from; n < rings.next; ++n) s.time.push_back(rings.time[slot(rings, n)]);
    for (const auto& c : rings.cpu) s.cpu.push_back(copyRange(c, rings, from));
    sliceDevices(rings.network, rings, from, s.network);
    sliceDevices(rings.disks, rings, from, s.disks);
    return s;
}

std::string historyAnswer(const HistorySlice& slice) {
    HistoryView view;
    view.stepSeconds = slice.stepSeconds;
    view.first = slice.first;
    view.next = slice.next;
    view.time = slice.time;
    // Cores are percents and keep two decimals; the device rates below are rounded to whole bytes.
    for (const auto& c : slice.cpu) view.cpu.push_back(column(c, 100));
    for (const auto& d : slice.network) view.network.push_back({d.name, column(d.first, 1), column(d.second, 1)});
    for (const auto& d : slice.disks) view.disks.push_back({d.name, column(d.first, 1), column(d.second, 1)});
    std::string out;
    // Every figure is finite or null: the write cannot fail.
    (void)json::writeTo(out, view);
    return out;
}

} // namespace hostpulse::readings
