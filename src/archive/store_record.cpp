// recordStep: a step's values into the open blocks and the minute and hour
// accumulators, all in memory.
#include <algorithm>
#include <cmath>

#include "archive/block_data.hpp"
#include "archive/store.hpp"

namespace hostpulse::archive {
namespace {

constexpr std::int64_t kMinute = 60, kHour = 3600;
// How much a block spans before it closes: an hour of steps, a day of
// minutes, thirty days of hours (each closed block is one row of the file).
constexpr std::array<std::int64_t, kTiers> kBlockSpan{3600, 86400, std::int64_t{30} * 86400};
// ... or until its streams hold this many bytes: two such rows fill a 4 KiB
// page of the blocks table, with no overflow page (measured: a fifth less file
// than whole-hour blocks of busy series, bench/RESULTS.md "Store: bytes on disk").
constexpr std::size_t kBlockBytes = 1980;

std::int64_t floorTo(std::int64_t t, std::int64_t unit) { return (t >= 0 ? t : t - unit + 1) / unit * unit; }

std::int64_t quantise(double value, double scale) { return std::llround(value / scale); }

void closeBlock(Store& store, SeriesState& s, int tier) {
    std::optional<Block>& open = s.open[static_cast<std::size_t>(tier)];
    if (!open) return;
    store.closedBytes += blockBytes(*open);
    open->recent = {}; // a closed block's row is written whole
    store.closed.push_back({tier, s.id, std::move(*open)});
    open.reset();
    // While the file cannot be written, memory is bounded: the oldest
    // waiting blocks of the finest tier go first.
    while (store.closedBytes > store.settings.memoryBytes && !store.closed.empty()) {
        auto oldest = std::min_element(store.closed.begin(), store.closed.end(), [](const auto& a, const auto& b) {
            return a.tier != b.tier ? a.tier < b.tier : a.block.start < b.block.start;
        });
        const Block& b = oldest->block;
        store.closedBytes -= blockBytes(b);
        store.counters.dropped[static_cast<std::size_t>(oldest->tier)] += b.values.count - b.written;
        store.closed.erase(oldest);
    }
}

// The open block of `tier` that takes a point at `time`, a new one after a gap.
Block* blockFor(Store& store, SeriesState& s, int tier, std::int64_t time, std::int64_t step) {
    std::optional<Block>& open = s.open[static_cast<std::size_t>(tier)];
    if (open) {
        const auto end = open->start + static_cast<std::int64_t>(open->values.count) * open->step;
        if (open->step == step && time == end) return &*open;
        if (time < end) return nullptr; // the clock went back: the point is not kept
        closeBlock(store, s, tier);
    }
    open = Block{time, step, {}, {}, {}, 0, 0, {}};
    return &*open;
}

void closeIfFull(Store& store, SeriesState& s, int tier) {
    const std::optional<Block>& open = s.open[static_cast<std::size_t>(tier)];
    if (open &&
        (static_cast<std::int64_t>(open->values.count) * open->step >= kBlockSpan[static_cast<std::size_t>(tier)] ||
         open->values.bytes.size() + open->mins.bytes.size() + open->maxs.bytes.size() >= kBlockBytes)) {
        closeBlock(store, s, tier);
    }
}

void appendAggregate(Store& store, SeriesState& s, int tier, std::int64_t step, const Accumulator& a) {
    Block* b = blockFor(store, s, tier, *a.start, step);
    if (!b) return;
    const std::int64_t min = quantise(a.min, s.scale), avg = quantise(a.sum / static_cast<double>(a.count), s.scale),
                       max = quantise(a.max, s.scale);
    appendValue(b->mins, min);
    appendValue(b->values, avg);
    appendValue(b->maxs, max);
    b->recent.insert(b->recent.end(), {min, avg, max});
    closeIfFull(store, s, tier);
}

void add(Accumulator& a, std::int64_t start, double min, double avg, double max) {
    if (!a.start) {
        a = Accumulator{start, min, max, 0, 0};
    }
    a.min = std::min(a.min, min);
    a.max = std::max(a.max, max);
    a.sum += avg;
    ++a.count;
}

// Ends the hour when `time` is past it.
void rollHour(Store& store, SeriesState& s, std::int64_t time) {
    if (s.hour.start && floorTo(time, kHour) > *s.hour.start) {
        appendAggregate(store, s, kHourTier, kHour, s.hour);
        s.hour = {};
    }
}

// Ends the minute (and then the hour) when `time` is past it. The hour
// point is made of the minute points, so it can be rebuilt from them.
void rollMinute(Store& store, SeriesState& s, std::int64_t time) {
    if (s.minute.start && floorTo(time, kMinute) > *s.minute.start) {
        const Accumulator m = s.minute;
        s.minute = {};
        appendAggregate(store, s, kMinuteTier, kMinute, m);
        rollHour(store, s, *m.start);
        add(s.hour, floorTo(*m.start, kHour), m.min, m.sum / static_cast<double>(m.count), m.max);
    }
    rollHour(store, s, time);
}

SeriesState& seriesNamed(Store& store, const std::string& name) {
    const auto found = store.seriesByName.find(name);
    if (found != store.seriesByName.end()) return store.series[found->second];
    SeriesState s;
    s.id = store.nextSeriesId++;
    s.name = name;
    s.scale = seriesScale(name);
    store.seriesByName.emplace(name, store.series.size());
    store.series.push_back(std::move(s));
    return store.series.back();
}

// The series at position `at` of a step's values.
SeriesState& seriesAtPlace(Store& store, std::size_t at, const std::string& name) {
    if (at < store.seriesAt.size()) {
        SeriesState& last = store.series[store.seriesAt[at]];
        if (last.name == name) return last;
    } else {
        store.seriesAt.resize(at + 1);
    }
    SeriesState& s = seriesNamed(store, name);
    store.seriesAt[at] = static_cast<std::size_t>(&s - store.series.data());
    return s;
}

// The minute's busiest processes: by CPU averaged over the minute's steps, by peak memory.
void endProcessMinute(Store& store) {
    if (!store.processMinute || store.processSteps == 0) return;
    struct Ranked {
        const ProcessTally* tally;
        double cpuPercent;
    };
    std::vector<Ranked> all;
    all.reserve(store.processTallies.size());
    for (const ProcessTally& t : store.processTallies) {
        all.push_back({&t, std::round(t.cpuSum / static_cast<double>(store.processSteps) * 100) / 100});
    }
    const std::size_t k = std::min<std::size_t>(10, all.size());
    const auto middle = all.begin() + static_cast<std::ptrdiff_t>(k);
    ProcessMinute m;
    m.minute = *store.processMinute;
    auto rows = [&](std::vector<ProcessRow>& out) {
        out.reserve(k);
        for (auto r = all.begin(); r != middle; ++r) {
            out.push_back({r->tally->pid, r->tally->name, r->cpuPercent, r->tally->peakMemory});
        }
    };
    std::partial_sort(all.begin(), middle, all.end(), [](const Ranked& a, const Ranked& b) {
        return a.cpuPercent != b.cpuPercent ? a.cpuPercent > b.cpuPercent : a.tally->pid < b.tally->pid;
    });
    rows(m.byCpu);
    std::partial_sort(all.begin(), middle, all.end(), [](const Ranked& a, const Ranked& b) {
        return a.tally->peakMemory != b.tally->peakMemory ? a.tally->peakMemory > b.tally->peakMemory
                                                          : a.tally->pid < b.tally->pid;
    });
    rows(m.byMemory);
    store.pendingMinutes.push_back(std::move(m));
    // Bounded as the blocks are, while the file cannot be written: an hour.
    if (store.pendingMinutes.size() > 60) store.pendingMinutes.erase(store.pendingMinutes.begin());
}

// The minute's tally of the process at position `at` of a step's table.
ProcessTally& tallyAtPlace(Store& store, std::size_t at, std::uint32_t pid) {
    if (at < store.processTallyAt.size()) {
        ProcessTally& last = store.processTallies[store.processTallyAt[at]];
        if (last.pid == pid) return last;
    } else {
        store.processTallyAt.resize(at + 1);
    }
    const auto [found, added] = store.processTallyOf.try_emplace(pid, store.processTallies.size());
    if (added) store.processTallies.push_back({pid, {}, 0, 0});
    store.processTallyAt[at] = found->second;
    return store.processTallies[found->second];
}

void recordProcesses(Store& store, std::int64_t time, const std::vector<ProcessSample>& processes) {
    const std::int64_t minute = floorTo(time, kMinute);
    if (store.processMinute != minute) {
        endProcessMinute(store);
        store.processMinute = minute;
        store.processSteps = 0;
        store.processTallies.clear();
        store.processTallyOf.clear();
        store.processTallyAt.clear();
    }
    ++store.processSteps;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const ProcessSample& p = processes[i];
        ProcessTally& t = tallyAtPlace(store, i, p.pid);
        if (t.name != p.name) t = ProcessTally{p.pid, p.name, 0, 0}; // the pid was given to another program
        t.cpuSum += p.cpuPercent;
        t.peakMemory = std::max(t.peakMemory, p.memoryBytes);
    }
}

} // namespace

double seriesScale(std::string_view name) {
    const auto parts = splitSeriesName(name);
    const std::string_view figure = parts ? parts->figure : name;
    if (figure.find("celsius") != std::string_view::npos) return 0.1;
    if (figure.find("percent") != std::string_view::npos || figure.find("watts") != std::string_view::npos) return 0.01;
    return 1;
}

std::string blockData(int tier, const Block& block) {
    if (tier == kStepTier) return block.values.bytes;
    return joinStreams(block.mins.bytes, block.values.bytes, block.maxs.bytes);
}

void recordStep(Store& store, const StepSeries& step) {
    if (step.stepSeconds <= 0) return;
    // Each point sits on the step's grid, so consecutive steps make one block.
    const std::int64_t time = std::llround(step.time / static_cast<double>(step.stepSeconds)) * step.stepSeconds;
    std::lock_guard hold(store.lock);
    if (store.lastTime && time <= *store.lastTime) return; // the clock went back: those slots are kept
    store.lastTime = time;
    const std::int64_t minute = floorTo(time, kMinute);
    // Once rolled to this minute, every series' minute is of this minute
    // (or none) and its hour of this hour: nothing to end until the next.
    if (store.rolledMinute != minute) {
        for (SeriesState& s : store.series) rollMinute(store, s, time);
        store.rolledMinute = minute;
    }
    for (std::size_t i = 0; i < step.values.size(); ++i) {
        const SeriesValue& v = step.values[i];
        if (!std::isfinite(v.value)) continue;
        SeriesState& s = seriesAtPlace(store, i, v.name);
        if (Block* b = blockFor(store, s, kStepTier, time, step.stepSeconds)) {
            const std::int64_t q = quantise(v.value, s.scale);
            appendValue(b->values, q);
            b->recent.push_back(q);
            closeIfFull(store, s, kStepTier);
        }
        add(s.minute, minute, v.value, v.value, v.value);
    }
    if (step.processes) recordProcesses(store, time, *step.processes);
}

namespace detail {

// Feeds a minute point read back from the file into the hour accumulator
// (the hour under way when the service stopped is rebuilt so).
void replayMinute(Store& store, SeriesState& s, std::int64_t minute, double min, double avg, double max) {
    store.rolledMinute.reset();
    rollHour(store, s, minute);
    add(s.hour, floorTo(minute, kHour), min, avg, max);
}

} // namespace detail

} // namespace hostpulse::archive
