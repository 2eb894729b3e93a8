/*
 * Measures the machine once per step and publishes the result as a snapshot, together with rings
 * of history. runCollector keeps the schedule and calls takeStep, which runs the readers in turn;
 * those that deal in counters get rates by comparing them with values kept in StepMemory from an
 * earlier read. StepMemory is used without the lock, so steps must not overlap, while the rings,
 * the latest snapshot and the requests for the process table are shared with callers under `lock`.
 * A reader that fails leaves its part of the snapshot unfilled and the step goes on.
 */
#include "readings/collector.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/json/json.hpp"

namespace hostpulse::readings {
namespace {

// `unit` is the number of steps in one whole, not the number of decimals: roundTo(12.3456, 100)
// gives 12.35, and a unit of 10 keeps one decimal.
double roundTo(double value, double unit) { return std::round(value * unit) / unit; }

double seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

// Logs a facility's failure once per text, and its recovery once.
void noteHealth(const ReadingSources& sources, FacilityHealth& health, std::string_view part, const Status& status) {
    if (status) {
        if (health.failure) {
            sources.log(std::string("Readings: ") + std::string(part) + " available again");
            health.failure.reset();
        }
        return;
    }
    // An empty `failure` differs from any message, so the first failure is logged; after that only
    // a changed text is.
    if (health.failure != status.message()) {
        sources.log(std::string("Readings: ") + std::string(part) + " not available: " + status.message());
        health.failure = status.message();
    }
}

// Reads through `source` into `out`; a missing source or a failure leaves it empty.
template <class T>
bool readInto(const ReadingSources& sources, FacilityHealth& health, std::string_view part,
              const std::function<Status(std::vector<T>&)>& source, std::vector<T>& out) {
    // A source that was never set is not a failure: nothing is logged and the health record stays
    // as it was.
    if (!source) {
        out.clear();
        return false;
    }
    Status s = source(out);
    if (!s) out.clear();
    noteHealth(sources, health, part, s);
    return s.isOk();
}

// Growth of a counter per second; a counter that went back (a wrap, a reset,
// a device that came back) counts as no growth.
double perSecond(std::uint64_t now, std::uint64_t before, double elapsed) {
    // The comparison comes before the unsigned subtraction, which would otherwise wrap to a huge
    // rate. An elapsed time of 0 marks a step with nothing to compare against.
    if (now < before || elapsed <= 0) return 0;
    return static_cast<double>(now - before) / elapsed;
}

// Share of time spent busy between two readings, in percent with two decimals. If user plus system
// grows from 250 to 400 and idle from 550 to 700, busy is 150 of 300, which gives 50. The unit of
// the counters cancels out, so they need no conversion.
double busyPercent(const os::CoreTimes& now, const os::CoreTimes& before) {
    const std::uint64_t busyNow = now.user + now.system, busyBefore = before.user + before.system;
    // Either sum going back would wrap the subtractions below, so such an interval counts as idle.
    if (busyNow < busyBefore || now.idle < before.idle) return 0;
    const std::uint64_t busy = busyNow - busyBefore;
    const std::uint64_t all = busy + (now.idle - before.idle);
    if (all == 0) return 0;
    return roundTo(100.0 * static_cast<double>(busy) / static_cast<double>(all), 100);
}

// The pointer leads into `list` and holds only until that list is changed; null means the name is
// not there. Devices are matched by name because their positions may shift between readings.
template <class T>
const T* byName(const std::vector<T>& list, std::string_view name) {
    for (const T& x : list) {
        if (x.name == name) return &x;
    }
    return nullptr;
}

// Fills the per-core and whole-machine load and the core counters. It also leaves m.cores filled
// for readProcesses, which divides by the number of cores.
void readCores(Collector& c, Snapshot& snap, std::vector<double>& coreBusy) {
    StepMemory& m = c.memory;
    // The last reading becomes the baseline, and the older buffer is reused for the new one.
    std::swap(m.cores, m.previousCores);
    const bool ok = readInto(c.sources, m.coreHealth, "processor times", c.sources.coreTimes, m.cores);
    if (!ok) {
        m.cores.clear();
        // With both lists empty the next good reading has no baseline and shows 0, rather than a
        // load averaged over the gap.
        m.previousCores.clear();
        return;
    }
    // Cores are paired by index, so a changed number of cores makes the two readings incomparable
    // for this step.
    const bool comparable = m.previousCores.size() == m.cores.size();
    // Starting again from zeros lets the maxima below take the current counters as they are.
    if (m.shownCores.size() != m.cores.size()) m.shownCores.assign(m.cores.size(), {});
    for (std::size_t i = 0; i < m.cores.size(); ++i) {
        const double busy = comparable ? busyPercent(m.cores[i], m.previousCores[i]) : 0;
        coreBusy.push_back(busy);
        snap.view.cpu.cores.push_back({busy});
        // The counters /metrics shows never go down (a mode's time can step
        // back a little, and Prometheus reads a fall as a restart).
        os::CoreTimes& shown = m.shownCores[i];
        shown.user = std::max(shown.user, m.cores[i].user);
        shown.system = std::max(shown.system, m.cores[i].system);
        shown.idle = std::max(shown.idle, m.cores[i].idle);
    }
    // The machine's load comes from the summed counters, not from the mean of the core
    // percentages, so each core weighs in by the time it actually counted.
    if (comparable && !m.cores.empty()) {
        os::CoreTimes now, before;
        for (std::size_t i = 0; i < m.cores.size(); ++i) {
            now.user += m.cores[i].user;
            now.system += m.cores[i].system;
            now.idle += m.cores[i].idle;
            before.user += m.previousCores[i].user;
            before.system += m.previousCores[i].system;
            before.idle += m.previousCores[i].idle;
        }
        snap.cpuBusyPercent = busyPercent(now, before);
    }
    snap.coreCounters = m.shownCores;
    snap.coreUnitsPerSecond = c.sources.coreUnitsPerSecond;
}

// Loopback and virtual or filter interfaces are left out of the view and the history, while
// snap.interfaces keeps the full list. `elapsed` is the time since the last step, so the baseline
// has to come from that very step.
void readInterfaces(Collector& c, Snapshot& snap, double elapsed, std::vector<DeviceRate>& rates) {
    StepMemory& m = c.memory;
    std::swap(m.interfaces, m.previousInterfaces);
    if (!readInto(c.sources, m.interfaceHealth, "network counters", c.sources.interfaces, m.interfaces)) {
        // Drops the baseline after a failure: rates restart at 0 on the next good reading instead
        // of dividing two steps of growth by the time of one.
        m.previousInterfaces.clear();
        return;
    }
    for (const auto& i : m.interfaces) {
        if (i.loopback || i.virtualOrFilter) continue;
        InterfaceView v{i.name, i.up, 0, 0, i.receiveBytes, i.transmitBytes};
        // An interface seen for the first time keeps its rates of 0, as its totals since boot
        // would otherwise appear as one burst.
        if (const auto* before = byName(m.previousInterfaces, i.name)) {
            v.receivePerSecond = std::round(perSecond(i.receiveBytes, before->receiveBytes, elapsed));
            v.transmitPerSecond = std::round(perSecond(i.transmitBytes, before->transmitBytes, elapsed));
        }
        snap.view.network.push_back(v);
    }
    for (const auto& v : snap.view.network) rates.push_back({v.name, v.receivePerSecond, v.transmitPerSecond});
    snap.interfaces = m.interfaces;
}

void readDisks(Collector& c, Snapshot& snap, double elapsed, std::vector<DeviceRate>& rates) {
    StepMemory& m = c.memory;
    std::swap(m.disks, m.previousDisks);
    if (!readInto(c.sources, m.diskHealth, "disk counters", c.sources.disks, m.disks)) {
        m.previousDisks.clear();
        return;
    }
    for (const auto& d : m.disks) {
        DiskView v{d.name, 0, 0, std::nullopt};
        // An empty busyPercent means that the disk reports no busy time; 0 means that it does, but
        // has no baseline yet.
        if (d.busyMilliseconds) v.busyPercent = 0;
        if (const auto* before = byName(m.previousDisks, d.name)) {
            v.readPerSecond = std::round(perSecond(d.readBytes, before->readBytes, elapsed));
            v.writePerSecond = std::round(perSecond(d.writeBytes, before->writeBytes, elapsed));
            if (d.busyMilliseconds && before->busyMilliseconds) {
                // Milliseconds busy per second, divided by 10, are percent: 500 ms over 2 s is 250
                // per second, or 25 %. The cap below absorbs a counter that ran slightly ahead of
                // the measured time.
                const double busy = perSecond(*d.busyMilliseconds, *before->busyMilliseconds, elapsed) / 10;
                v.busyPercent = roundTo(std::min(busy, 100.0), 100);
            }
        }
        snap.view.disks.push_back(v);
        rates.push_back({d.name, v.readPerSecond, v.writePerSecond});
    }
    snap.disks = m.disks;
}

void readVolumes(Collector& c, Snapshot& snap) {
    StepMemory& m = c.memory;
    if (!readInto(c.sources, m.volumeHealth, "volumes", c.sources.volumes, m.volumes)) return;
    for (const auto& v : m.volumes) snap.view.volumes.push_back({v.name, v.fileSystem, v.sizeBytes, v.freeBytes});
    snap.volumes = m.volumes;
}

void readUptime(Collector& c, Snapshot& snap, double unixNow) {
    StepMemory& m = c.memory;
    if (!c.sources.uptimeMilliseconds) return;
    const auto uptime = c.sources.uptimeMilliseconds();
    noteHealth(c.sources, m.uptimeHealth, "uptime", uptime ? Status::ok() : Status::fail(uptime.message()));
    if (!uptime) return;
    const std::uint64_t ms = uptime.value();
    snap.view.uptimeSeconds = ms / 1000;
    // The boot time moves only when the clock is set: kept within a second
    // or two, it does not jitter between steps.
    const auto boot = static_cast<std::int64_t>(std::llround(unixNow - static_cast<double>(ms) / 1000));
    // With 1000 kept, a computed 1002 changes nothing, while 1003 replaces it.
    if (!m.bootTime || std::llabs(*m.bootTime - boot) > 2) m.bootTime = boot;
    snap.view.bootTimeSeconds = m.bootTime;
}

void readMemory(Collector& c, Snapshot& snap) {
    if (!c.sources.memory) return;
    const auto status = c.sources.memory();
    noteHealth(c.sources, c.memory.memoryHealth, "memory", status ? Status::ok() : Status::fail(status.message()));
    if (!status) return;
    const os::MemoryStatus& m = status.value();
    // Bounding the available figure by the total keeps the unsigned subtraction from wrapping;
    // used memory is then 0.
    snap.memory = MemoryFigures{m.totalBytes - std::min(m.availableBytes, m.totalBytes), m.totalBytes};
}

// The pid's cpu time at the previous read, if it was there.
std::optional<std::uint64_t> previousTime(const StepMemory& m, std::uint32_t pid) {
    // The binary search relies on previousTimes being sorted by pid, which readProcesses sees to
    // before it stores the list.
    const auto it = std::lower_bound(m.previousTimes.begin(), m.previousTimes.end(), pid,
                                     [](const auto& entry, std::uint32_t p) { return entry.first < p; });
    if (it == m.previousTimes.end() || it->first != pid) return std::nullopt;
    return it->second;
}

// One table read serves up to three users: the process count, the full list when allProcessesEvery
// is set, and the top list when `forView` is true. CPU shares cover the time since the last table
// read, which may be several steps ago.
void readProcesses(Collector& c, Snapshot& snap, SteadyClock::time_point now, bool forView) {
    StepMemory& m = c.memory;
    if (!readInto(c.sources, m.processHealth, "process table", c.sources.processes, m.table)) {
        // Without the old times and their moment, the next good read starts with shares of 0.
        m.previousTimes.clear();
        m.lastTableAt.reset();
        m.processCount.reset();
        return;
    }
    m.processCount = m.table.size();
    const std::size_t n = m.table.size();
    // CPU share of the whole machine since the last read: all logical
    // processors together are 100 %.
    const double processors = m.cores.empty() ? 1.0 : static_cast<double>(m.cores.size());
    const double elapsed = m.lastTableAt ? seconds(now - *m.lastTableAt) : 0;
    const double unitsPerSecond = static_cast<double>(std::max<std::uint64_t>(c.sources.processUnitsPerSecond, 1));
    std::vector<double> cpu(n, 0.0);
    m.times.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const os::ProcessEntry& p = m.table[i];
        m.times.emplace_back(p.pid, p.cpuTime);
        if (elapsed <= 0) continue;
        // A new pid has no earlier time, and a time lower than before suggests that the pid was
        // reused; both keep 0. Otherwise, growth of 200 units at 100 per second is 2 s of CPU,
        // which over 5 s on 4 processors is 10 %.
        if (const auto before = previousTime(m, p.pid); before && p.cpuTime >= *before) {
            cpu[i] = roundTo(100.0 * static_cast<double>(p.cpuTime - *before) / unitsPerSecond / elapsed / processors,
                             100);
        }
    }
    // Sorted for the search in previousTime, and swapped only after the loop above, which still
    // needs the old times.
    std::sort(m.times.begin(), m.times.end());
    std::swap(m.times, m.previousTimes);
    m.lastTableAt = now;
    m.stepsSinceTable = 0;
    if (c.sources.allProcessesEvery > 0) {
        std::vector<ProcessView> all;
        all.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            all.push_back({m.table[i].pid, m.table[i].name, cpu[i], m.table[i].residentBytes});
        snap.allProcesses = std::move(all);
    }
    // A read for the count or the full list alone ends here and leaves the view's process part
    // unset.
    if (!forView) return;

    // The top N by CPU and the top N by memory, each process once, by CPU.
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    const std::size_t k = std::min(kTopProcesses, n);
    std::vector<char> chosen(n, 0);
    // Ties fall to memory and then to pid, so equal processes keep a steady order from step to
    // step.
    auto byCpu = [&](std::size_t a, std::size_t b) {
        if (cpu[a] != cpu[b]) return cpu[a] > cpu[b];
        if (m.table[a].residentBytes != m.table[b].residentBytes)
            return m.table[a].residentBytes > m.table[b].residentBytes;
        return m.table[a].pid < m.table[b].pid;
    };
    auto byMemory = [&](std::size_t a, std::size_t b) {
        if (m.table[a].residentBytes != m.table[b].residentBytes)
            return m.table[a].residentBytes > m.table[b].residentBytes;
        return m.table[a].pid < m.table[b].pid;
    };
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end(), byCpu);
    for (std::size_t i = 0; i < k; ++i) chosen[order[i]] = 1;
    // `order` is still a permutation of all indices after the first sort, so it can be sorted
    // again as it stands. The marks in `chosen` merge the two selections: for k = 2, A and B by
    // CPU with B and C by memory give A, B, C.
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end(), byMemory);
    for (std::size_t i = 0; i < k; ++i) chosen[order[i]] = 1;
    std::vector<std::size_t> top;
    for (std::size_t i = 0; i < n; ++i) {
        if (chosen[i]) top.push_back(i);
    }
    std::sort(top.begin(), top.end(), byCpu);
    ProcessesView view;
    view.count = n;
    for (const std::size_t i : top) {
        view.top.push_back({m.table[i].pid, m.table[i].name, cpu[i], m.table[i].residentBytes});
    }
    snap.view.processes = std::move(view);
}

// Sensors are read at their own, slower pace; the steps between two reads repeat the last values.
void readTemperatures(Collector& c, Snapshot& snap, SteadyClock::time_point now) {
    StepMemory& m = c.memory;
    if (!c.sources.temperatures) return;
    const SteadyClock::duration wait = m.temperaturesFound ? SteadyClock::duration(kTemperaturePeriod)
                                                           : SteadyClock::duration(kTemperatureRetry);
    if (!m.lastTemperatureAt || now - *m.lastTemperatureAt >= wait) {
        // Noted before the outcome is known, so a failed read also waits out the retry period
        // instead of being tried at every step.
        m.lastTemperatureAt = now;
        Status s = c.sources.temperatures(m.temperatures);
        if (!s) m.temperatures.clear();
        // A system without sensors is said once too, as a failure would be.
        if (s && m.temperatures.empty()) s = Status::fail("no sensor found");
        m.temperaturesFound = s.isOk();
        noteHealth(c.sources, m.temperatureHealth, "temperatures", s);
    }
    for (const auto& t : m.temperatures) snap.view.temperatures.push_back({t.name, roundTo(t.celsius, 10)});
    snap.temperatures = m.temperatures;
}

void readGpus(Collector& c, Snapshot& snap) {
    StepMemory& m = c.memory;
    if (!m.gpusOpened) {
        // Set before the attempt, so opening is tried once in the collector's life; after a
        // failure the GPUs stay unread.
        m.gpusOpened = true;
        if (c.sources.openGpus) {
            // An absent library is said once, here, never per step.
            Status opened = c.sources.openGpus();
            if (!opened) c.sources.log("Readings: NVIDIA GPUs not read: " + opened.message());
            m.gpusAvailable = opened.isOk();
        }
    }
    if (!m.gpusAvailable) return;
    if (!readInto(c.sources, m.gpuHealth, "NVIDIA GPUs", c.sources.gpus, m.gpus)) return;
    for (const auto& g : m.gpus) {
        snap.view.gpus.push_back(
            {g.name, g.utilizationPercent, g.memoryUsedBytes, g.memoryTotalBytes, g.temperatureCelsius,
             g.powerWatts ? std::optional(roundTo(*g.powerWatts, 100)) : std::nullopt, g.fanPercent});
    }
    snap.gpus = m.gpus;
}

} // namespace

// Fills in a silent log and the real clocks where none were given, since the step code calls these
// without checking. `step` must be positive: takeStep and nextStepAt both divide by it.
Collector::Collector(ReadingSources s, std::int64_t step) : sources(std::move(s)), stepSeconds(step) {
    rings = makeRings(ringCapacity(stepSeconds));
    if (!sources.log) sources.log = [](std::string_view) {};
    if (!sources.steadyNow) sources.steadyNow = [] { return SteadyClock::now(); };
    if (!sources.unixNow) {
        sources.unixNow = [] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        };
    }
}

// Performs one step: reads everything without holding the lock, which may take long, then
// publishes under it. The lock is held only for the requests at the start and the results at the
// end, so callers are not kept waiting by a slow source.
void takeStep(Collector& c) {
    StepMemory& m = c.memory;
    const SteadyClock::time_point now = c.sources.steadyNow();
    const double unixNow = c.sources.unixNow();
    if (!m.numbered) {
        // Numbers count steps of the wall clock, so a restarted service goes
        // on from past the numbers it gave before.
        m.nextNumber = static_cast<std::uint64_t>(
            std::max(0.0, std::floor(unixNow / static_cast<double>(c.stepSeconds))));
        m.numbered = true;
    }
    // Stays 0 on the first step, which makes the readers report rates of 0 and sets snap->rates to
    // false.
    const double elapsed = m.lastStepAt ? seconds(now - *m.lastStepAt) : 0;
    m.lastStepAt = now;

    bool tableForView = false, tableForCount = false;
    {
        std::lock_guard hold(c.lock);
        tableForView = c.tableWantedUntil && now < *c.tableWantedUntil;
        // A count request is used up by the step that sees it, whereas the view's request stays in
        // force until its deadline.
        tableForCount = std::exchange(c.countWanted, false);
    }

    auto snap = std::make_shared<Snapshot>();
    snap->number = m.nextNumber++;
    snap->view.time = roundTo(unixNow, 1000);
    snap->view.stepSeconds = c.stepSeconds;
    snap->rates = elapsed > 0;
    std::vector<double> coreBusy;
    std::vector<DeviceRate> network, disks;
    // Must come before readProcesses, which takes the number of processors from this reading.
    readCores(c, *snap, coreBusy);
    readInterfaces(c, *snap, elapsed, network);
    readDisks(c, *snap, elapsed, disks);
    readVolumes(c, *snap);
    readUptime(c, *snap, unixNow);
    readMemory(c, *snap);
    const std::uint64_t every = c.sources.allProcessesEvery;
    // With allProcessesEvery at 3, the first step reads the table, the next two count 1 and 2, and
    // the fourth reaches 3 and reads again. A read made for another reason also resets the count.
    const bool forStore = every > 0 && (!m.lastTableAt || ++m.stepsSinceTable >= every);
    if (tableForView || tableForCount || forStore) {
        readProcesses(c, *snap, now, tableForView);
    } else if (every == 0) {
        // Not read this step: the next read starts afresh.
        m.previousTimes.clear();
        // Only when no regular reads are set up: with them, the baseline must survive the skipped
        // steps, because the next share spans them all.
        m.lastTableAt.reset();
    }
    // On steps that skip the table this repeats the last known count; a failed table read has
    // emptied it.
    snap->processCount = m.processCount;
    readTemperatures(c, *snap, now);
    readGpus(c, *snap);

    // A second reference, because `snap` is moved away below and afterStep still needs the
    // snapshot.
    std::shared_ptr<const Snapshot> published = snap;
    {
        std::lock_guard hold(c.lock);
        // The history and the latest snapshot change under one hold of the lock, so no reader
        // finds a snapshot whose step has yet to be added to the rings.
        appendStep(c.rings, snap->number, snap->view.time, coreBusy, network, disks);
        c.latest = std::move(snap);
    }
    // Called outside the lock, so the callback can use the functions below that take it.
    if (c.afterStep) c.afterStep(*published);
}

// Each call renews the deadline, and the table is read at every step that starts before it. A
// caller who keeps asking thus keeps the CPU shares continuous.
void markProcessTableWanted(Collector& c) {
    const auto until = c.sources.steadyNow() + kProcessInterest;
    std::lock_guard hold(c.lock);
    c.tableWantedUntil = until;
}

// Requests made between two steps merge into a single table read.
void markProcessCountWanted(Collector& c) {
    std::lock_guard hold(c.lock);
    c.countWanted = true;
}

// The lock covers only the copy of the pointer; the caller's snapshot stays alive and unchanged
// when a later step replaces it.
std::shared_ptr<const Snapshot> latestSnapshot(Collector& c) {
    std::lock_guard hold(c.lock);
    return c.latest;
}

// Writes only the `view` part; the raw counters and full lists in the snapshot stay out of the
// answer.
std::string readingsAnswer(const Snapshot& snapshot) {
    std::string out;
    // Every figure is finite: the write cannot fail.
    (void)json::writeTo(out, snapshot.view);
    return out;
}

// The answer in its usual shape with no readings, for use when there is no snapshot; the step
// length is the one figure filled in.
std::string emptyReadingsAnswer(std::int64_t stepSeconds) {
    Snapshot empty;
    empty.view.stepSeconds = stepSeconds;
    return readingsAnswer(empty);
}

HistorySlice historySince(Collector& c, std::optional<std::uint64_t> since) {
    // Held while the slice is built, so a step cannot be added to the rings halfway through.
    std::lock_guard hold(c.lock);
    return sliceSince(c.rings, c.stepSeconds, since);
}

namespace {

// The step after the one scheduled at `scheduled` that ended at `now`: one
// period later, or, when that has passed, the latest one that fell due.
SteadyClock::time_point nextStepAt(SteadyClock::time_point scheduled, SteadyClock::duration period,
                                   SteadyClock::time_point now) {
    SteadyClock::time_point next = scheduled + period;
    // The integer division drops the part period and keeps to the original grid. For a step
    // scheduled at 100 s with a period of 5 that ended at 112, next goes from 105 to 110; as that
    // is already past, the step runs at once, and the one due at 105 is skipped.
    if (next < now) next += (now - next) / period * period;
    return next;
}

} // namespace

// Loops until an exception, such as that of a cancelled wait, ends it. `c` must outlive the
// coroutine, which holds only a reference.
asio::awaitable<void> runCollector(Collector& c) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const SteadyClock::duration period = std::chrono::seconds(c.stepSeconds);
    // The first step is due at once. Later ones are reckoned from the scheduled time rather than
    // from the end of the work, so the time a step takes does not add up to a drift.
    SteadyClock::time_point next = SteadyClock::now();
    for (;;) {
        timer.expires_at(next);
        co_await timer.async_wait(asio::use_awaitable);
        // On the collector's own thread, which may block (a temperature query
        // through WMI): nothing else waits on it.
        takeStep(c);
        next = nextStepAt(next, period, SteadyClock::now());
    }
}

} // namespace hostpulse::readings
