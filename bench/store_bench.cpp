// The store through its real functions (openStore, recordStep, flushStore,
// queryRange, queryProcesses) on a temporary file, filled at accelerated time
// from a fake clock: the readings recorded on a real machine
// (bench/data/readings.csv, its 49 minutes looped) and a seeded synthetic
// machine of 64 cores, 16 interfaces and 16 disks with 600 processes.
//
//   store_bench [--days=14] [--dir=DIR] [--report=FILE] [--benchmark_...]
//
// Each fill flushes every 30 s of fake time, as the service does, and measures
// the processor time of recordStep and flushStore (this thread's CPU clock),
// the bytes handed to write() (/proc/self/io wchar: the log's frames and the
// checkpoints) and the file's size per tier. The report (Markdown) goes to
// --report or stdout; then the queries run as Google Benchmarks on the
// synthetic store.
#include "split_mix.hpp"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "archive/query.hpp"
#include "archive/store.hpp"

using namespace hostpulse;
using namespace hostpulse::archive;

namespace {

constexpr std::int64_t kStep = 2;
constexpr std::int64_t kFlushEvery = 30;
// A Thursday, 00:00 UTC: the fills start on whole days and hours.
constexpr std::int64_t kStart = 1797465600;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A field of /proc/self/io ("wchar", "write_bytes").
std::uint64_t ioField(const std::string& key) {
    std::ifstream in("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (in >> name >> value) {
        if (name == key + ":") return value;
    }
    return 0;
}

// ---- the readings fed --------------------------------------------------------------

// Steps of one machine, made one at a time (a 14-day fill does not fit in memory whole).
struct Source {
    virtual ~Source() = default;
    virtual void next(StepSeries& step) = 0;
};

// The recorder's CSV: a header of series names after "time", one row a step,
// each value quantised as the store keeps it. Replayed in a loop.
struct Recorded : Source {
    std::vector<std::string> names;
    std::vector<std::vector<double>> rows;
    std::size_t at = 0;

    explicit Recorded(const std::string& path) {
        std::ifstream in(path);
        std::string line, cell;
        if (!std::getline(in, line)) return;
        std::stringstream header(line);
        std::getline(header, cell, ',');
        while (std::getline(header, cell, ',')) names.push_back(cell);
        while (std::getline(in, line)) {
            std::stringstream row(line);
            std::getline(row, cell, ',');
            std::vector<double> values;
            for (const std::string& name : names) {
                if (!std::getline(row, cell, ',')) break;
                values.push_back(dequantise(static_cast<double>(std::stoll(cell)), seriesScale(name)));
            }
            if (values.size() == names.size()) rows.push_back(std::move(values));
        }
    }
    void next(StepSeries& step) override {
        const std::vector<double>& row = rows[at++ % rows.size()];
        step.values.resize(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) step.values[i] = {names[i], row[i]};
    }
};

// The codec bench's busy server, a step at a time: 64 cores (a few pinned,
// most around a load that drifts, some idle), 16 interfaces (4 carrying
// traffic), 16 disks (4 busy, 12 flushing a little every half minute), 16
// volumes, memory, a process count; and 600 processes, 20 of them busy.
struct Synthetic : Source {
    SplitMix rng{42};
    std::vector<std::string> names;
    double load = 0.4;
    std::int64_t mem = 48LL << 30;
    std::int64_t procs = 612;
    std::array<std::int64_t, 16> used{};
    std::size_t t = 0;
    std::vector<ProcessSample> table;

    Synthetic() {
        names.emplace_back("cpu.busy_percent");
        for (int c = 0; c < 64; ++c) names.push_back("core.busy_percent[" + std::to_string(c) + "]");
        names.emplace_back("memory.used_bytes");
        for (int i = 0; i < 16; ++i) {
            names.push_back("network.receive_bytes_per_second[eth" + std::to_string(i) + "]");
            names.push_back("network.transmit_bytes_per_second[eth" + std::to_string(i) + "]");
        }
        for (int i = 0; i < 16; ++i) {
            names.push_back("disk.read_bytes_per_second[sd" + std::to_string(i) + "]");
            names.push_back("disk.write_bytes_per_second[sd" + std::to_string(i) + "]");
            names.push_back("disk.busy_percent[sd" + std::to_string(i) + "]");
        }
        for (int i = 0; i < 16; ++i) {
            names.push_back("volume.used_bytes[/v" + std::to_string(i) + "]");
            names.push_back("volume.free_bytes[/v" + std::to_string(i) + "]");
        }
        names.emplace_back("processes.count");
        for (int i = 0; i < 16; ++i) used[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(100 + 50 * i) << 30;
        for (std::uint32_t p = 0; p < 600; ++p) {
            table.push_back({1000 + p, "worker-" + std::to_string(p), 0, (16ULL + p % 200) << 20});
        }
    }

    void next(StepSeries& step) override {
        std::vector<double> v;
        v.reserve(names.size());
        load = std::clamp(load + (rng.unit() - 0.5) * 0.02, 0.05, 0.95);
        double sum = 0;
        std::vector<double> cores;
        for (int c = 0; c < 64; ++c) {
            double busy = 0;
            if (c < 4) busy = 0.97 + rng.unit() * 0.03;
            else if (c < 48) busy = load + (rng.unit() - 0.5) * 0.3;
            else busy = rng.chance(0.05) ? rng.unit() * 0.2 : 0;
            const double pct = std::round(std::clamp(busy, 0.0, 1.0) * 10000) / 100;
            cores.push_back(pct);
            sum += pct;
        }
        v.push_back(sum / 64);
        v.insert(v.end(), cores.begin(), cores.end());
        if (rng.chance(0.3)) mem += static_cast<std::int64_t>((rng.unit() - 0.5) * 4096 * 256) / 4096 * 4096;
        v.push_back(static_cast<double>(mem));
        for (int i = 0; i < 16; ++i) {
            for (int dir = 0; dir < 2; ++dir) {
                double rate = 0;
                if (i < 4) rate = std::floor(rng.unit() * (dir == 0 ? 5e7 : 1e7));
                else if (rng.chance(0.02)) rate = static_cast<double>(60 + rng.next() % 200);
                v.push_back(rate);
            }
        }
        std::vector<double> volumes;
        for (int i = 0; i < 16; ++i) {
            double read = 0, write = 0, pct = 0;
            if (i < 4) {
                read = std::floor(rng.unit() * 2e8 / 2048) * 2048;
                write = std::floor(rng.unit() * 1e8 / 2048) * 2048;
                pct = std::floor(2000 + rng.unit() * 8000) / 100;
            } else if (t % 15 == static_cast<std::size_t>(i % 15)) {
                write = static_cast<double>(2048 * (1 + rng.next() % 64));
                pct = static_cast<double>(rng.next() % 300) / 100;
            }
            v.push_back(read);
            v.push_back(write);
            v.push_back(pct);
            auto& u = used[static_cast<std::size_t>(i)];
            if (write > 0 && rng.chance(0.5)) u += 4096 * static_cast<std::int64_t>(rng.next() % 4096);
            volumes.push_back(static_cast<double>(u));
            volumes.push_back(static_cast<double>((static_cast<std::int64_t>(2000) << 30) - u));
        }
        v.insert(v.end(), volumes.begin(), volumes.end());
        if (rng.chance(0.1)) procs += static_cast<std::int64_t>(rng.next() % 5) - 2;
        v.push_back(static_cast<double>(procs));
        ++t;

        step.values.resize(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) step.values[i] = {names[i], v[i]};
        if (!step.processes) step.processes = table;
        for (std::size_t p = 0; p < step.processes->size(); ++p) {
            ProcessSample& s = (*step.processes)[p];
            s.cpuPercent = p < 20 ? std::round(rng.unit() * 500) / 100 : (rng.chance(0.05) ? 0.01 : 0);
            if (rng.chance(0.01)) s.memoryBytes += 4096 * (rng.next() % 256);
        }
    }
};

// ---- one fill -----------------------------------------------------------------------

struct TierFigures {
    std::int64_t rows = 0, points = 0, payload = 0;
    double diskBytes = 0; // the blocks table's pages, shared out by payload and rows
};

struct Fill {
    std::string label;
    std::size_t series = 0;
    std::int64_t steps = 0, flushes = 0;
    double recordSeconds = 0, flushSeconds = 0;
    std::uint64_t wchar = 0, writeBytes = 0;
    std::uint64_t pageBytes = 0, walBytes = 0, fileBytes = 0;
    std::int64_t processRows = 0;
    double processDisk = 0;
    std::array<TierFigures, kTiers> tiers{};
    bool pageSharesFromDbstat = false;
};

std::int64_t intOf(Store& store, const std::string& sql) {
    auto r = sql::queryInt(store.reader, sql);
    return r ? r.value() : -1;
}

void measureFile(Store& store, Fill& fill) {
    std::lock_guard hold(store.readerLock);
    const std::int64_t pageSize = intOf(store, "PRAGMA page_size");
    fill.pageBytes = static_cast<std::uint64_t>(intOf(store, "PRAGMA page_count") * pageSize);
    std::error_code ec;
    const auto wal = std::filesystem::file_size(store.settings.path + "-wal", ec);
    fill.walBytes = ec ? 0 : wal;
    fill.fileBytes = fill.pageBytes + fill.walBytes;
    for (int tier = 0; tier < kTiers; ++tier) {
        const std::string where = " FROM blocks WHERE tier = " + std::to_string(tier);
        TierFigures& f = fill.tiers[static_cast<std::size_t>(tier)];
        f.rows = intOf(store, "SELECT count(*)" + where);
        f.points = intOf(store, "SELECT coalesce(sum(count), 0)" + where);
        f.payload = intOf(store, "SELECT coalesce(sum(length(data)), 0)" + where);
    }
    fill.processRows = intOf(store, "SELECT count(*) FROM process_minutes");
    // The pages of each table (and its index) where SQLite has dbstat; else
    // the file's pages in use, shared out by the rows' sizes.
    std::int64_t blockPages = intOf(store, "SELECT sum(pgsize) FROM dbstat WHERE name = 'blocks'");
    std::int64_t processPages = intOf(store, "SELECT sum(pgsize) FROM dbstat WHERE name = 'process_minutes'");
    fill.pageSharesFromDbstat = blockPages > 0;
    const std::int64_t processPayload = intOf(store, "SELECT coalesce(sum(length(name)) + count(*) * 30, 0) FROM "
                                                     "process_minutes");
    std::int64_t weights = 0;
    for (const auto& f : fill.tiers) weights += f.payload + 24 * f.rows;
    if (!fill.pageSharesFromDbstat) {
        const std::int64_t inUse = static_cast<std::int64_t>(fill.pageBytes) -
                                   intOf(store, "PRAGMA freelist_count") * pageSize;
        blockPages = inUse * weights / std::max<std::int64_t>(weights + processPayload, 1);
        processPages = inUse - blockPages;
    }
    for (auto& f : fill.tiers) {
        f.diskBytes = static_cast<double>(blockPages) * static_cast<double>(f.payload + 24 * f.rows) /
                      static_cast<double>(std::max<std::int64_t>(weights, 1));
    }
    fill.processDisk = static_cast<double>(processPages);
}

// Fills a new store at `dir` for `days` of fake time and keeps it open.
std::unique_ptr<Store> fill(Source& source, const std::string& dir, const std::string& label, double days, Fill& out) {
    std::filesystem::create_directories(dir);
    auto now = std::make_shared<double>(static_cast<double>(kStart));
    StoreSettings settings;
    settings.path = dir + "/readings.db";
    settings.now = [now] { return *now; };
    settings.log = [](std::string_view line) { std::fprintf(stderr, "store: %.*s\n", int(line.size()), line.data()); };
    auto store = openStore(settings);
    out.label = label;
    const auto steps = static_cast<std::int64_t>(days * 86400 / kStep);
    StepSeries step;
    step.stepSeconds = kStep;
    const std::uint64_t wchar0 = ioField("wchar"), write0 = ioField("write_bytes");
    for (std::int64_t i = 0; i < steps; ++i) {
        const std::int64_t t = kStart + i * kStep;
        *now = static_cast<double>(t);
        step.time = static_cast<double>(t);
        source.next(step);
        const double a = threadSeconds();
        recordStep(*store, step);
        const double b = threadSeconds();
        out.recordSeconds += b - a;
        if ((t + kStep) % kFlushEvery == 0) {
            (void)flushStore(*store);
            out.flushSeconds += threadSeconds() - b;
            ++out.flushes;
        }
    }
    (void)flushStore(*store);
    out.wchar = ioField("wchar") - wchar0;
    out.writeBytes = ioField("write_bytes") - write0;
    out.steps = steps;
    out.series = step.values.size();
    measureFile(*store, out);
    return store;
}

// ---- the report ---------------------------------------------------------------------

const char* verdict(bool met) { return met ? "met" : "**not met**"; }

void report(std::FILE* f, const std::vector<Fill>& fills, double days, bool loaded) {
    const double minutes = days * 1440;
    std::fprintf(f,
                 "Each store filled through openStore/recordStep/flushStore for %.4g days of fake time at a 2 s\n"
                 "step, flushed every 30 s as the service does, default settings (retention 14/90/730 days, "
                 "256 MiB).\n",
                 days);
    if (loaded) {
        std::fprintf(f, "The machine was loaded by other work during the run: processor time (this thread's CPU "
                        "clock) is\nreported, not wall time.\n");
    }
    std::fprintf(f, "\n### Store: work per step\n\n");
    std::fprintf(f, "| machine | series | recordStep CPU µs | flush CPU µs per step (amortised) | total µs per "
                    "step (target ≤ 50) | bytes written per minute (target ≤ 1 MB) |\n");
    std::fprintf(f, "|---|---:|---:|---:|---:|---:|\n");
    for (const Fill& x : fills) {
        const double rec = x.recordSeconds / static_cast<double>(x.steps) * 1e6;
        const double fl = x.flushSeconds / static_cast<double>(x.steps) * 1e6;
        const double perMinute = static_cast<double>(x.wchar) / (static_cast<double>(x.steps) * kStep / 60.0);
        std::fprintf(f, "| %s | %zu | %.1f | %.1f | %.1f (%s) | %.0f KB (%s) |\n", x.label.c_str(), x.series, rec, fl,
                     rec + fl, verdict(rec + fl <= 50), perMinute / 1000, verdict(perMinute <= 1e6));
    }
    std::fprintf(f, "\nBytes written: what SQLite handed to write() over the whole fill (the log's frames and the\n"
                    "checkpoints into the file; /proc/self/io `wchar`), per minute of fake time.\n");

    std::fprintf(f, "\n### Store: bytes on disk\n\n");
    std::fprintf(f, "| machine | tier | points (per series) | payload B/point | on disk B/point | target |\n");
    std::fprintf(f, "|---|---|---:|---:|---:|---|\n");
    const char* tierName[] = {"step (value)", "minute (min/avg/max)", "hour (min/avg/max)"};
    for (const Fill& x : fills) {
        for (int tier = 0; tier < kTiers; ++tier) {
            const TierFigures& t = x.tiers[static_cast<std::size_t>(tier)];
            const double pts = static_cast<double>(std::max<std::int64_t>(t.points, 1));
            const double disk = t.diskBytes / pts;
            const bool met = tier == kStepTier ? disk <= 0.6 : disk <= 6;
            std::fprintf(f, "| %s | %s | %lld (%lld) | %.3f | %.3f | %s %s |\n", x.label.c_str(), tierName[tier],
                         static_cast<long long>(t.points),
                         static_cast<long long>(t.points) / static_cast<long long>(std::max<std::size_t>(x.series, 1)),
                         static_cast<double>(t.payload) / pts, disk, tier == kStepTier ? "≤ 0.6" : "≤ 6", verdict(met));
        }
    }
    std::fprintf(f,
                 "\nPayload: the encoded block bytes alone. On disk: the blocks table's pages (%s), shared out\n"
                 "among the tiers by their rows' sizes.\n",
                 fills.empty() || fills[0].pageSharesFromDbstat ? "from SQLite's dbstat"
                                                                : "the file's pages in use less the process lists'");

    std::fprintf(f, "\n### Store: the whole file\n\n");
    std::fprintf(f, "| machine | after %.4g days: pages + log | projected at the default retention | limit 256 MiB |\n",
                 days);
    std::fprintf(f, "|---|---:|---:|---|\n");
    for (const Fill& x : fills) {
        // Per series: points a part holds at its retention, at the measured bytes per point.
        const double s = static_cast<double>(x.series);
        const auto& t = x.tiers;
        auto per = [](const TierFigures& tf) {
            return tf.diskBytes / static_cast<double>(std::max<std::int64_t>(tf.points, 1));
        };
        const double projected = per(t[0]) * s * 14 * 86400 / kStep + per(t[1]) * s * 90 * 1440 +
                                 per(t[2]) * s * 730 * 24 + x.processDisk / minutes * 90 * 1440 + 4.0 * kMiB;
        std::fprintf(f, "| %s | %.1f MiB | %.1f MiB | %s |\n", x.label.c_str(), static_cast<double>(x.fileBytes) / kMiB,
                     projected / kMiB, verdict(projected <= 256.0 * kMiB));
    }
    std::fprintf(f,
                 "\nProjected (extrapolated, not filled): the measured on-disk bytes per point × the points each "
                 "tier\nholds at 14 / 90 / 730 days, the process lists' bytes per minute × 90 days, plus the log's "
                 "4 MiB\ncap after a checkpoint. The hour tier's bytes per point come from blocks of %.4g days "
                 "(a\nblock spans 30).\n",
                 days);
}

// ---- the queries --------------------------------------------------------------------

Store* queried = nullptr;
std::int64_t queriedEnd = 0;

void BM_RangeOneSeries7Days(benchmark::State& state) {
    RangeRequest r{queriedEnd - 7 * kDay, queriedEnd, 1000, {"core.busy_percent[7]"}};
    std::size_t points = 0;
    for (auto _ : state) {
        auto a = queryRange(*queried, r);
        if (!a) state.SkipWithError(a.message().c_str());
        else points = a.value().times.size();
        benchmark::DoNotOptimize(a);
    }
    state.counters["points"] = static_cast<double>(points);
}

void BM_RangeEverySeries24h(benchmark::State& state) {
    auto names = resolveSeries(*queried, {});
    RangeRequest r{queriedEnd - kDay, queriedEnd, 1000, names ? names.value() : std::vector<std::string>{}};
    std::size_t points = 0;
    for (auto _ : state) {
        auto a = queryRange(*queried, r);
        if (!a) state.SkipWithError(a.message().c_str());
        else points = a.value().times.size() * a.value().series.size();
        benchmark::DoNotOptimize(a);
    }
    state.counters["series"] = static_cast<double>(r.series.size());
    state.counters["points"] = static_cast<double>(points);
}

void BM_ProcessesOneMinute(benchmark::State& state) {
    // A minute an hour back: in the file, not in memory.
    const std::int64_t minute = (queriedEnd - 3600) / 60 * 60;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto a = queryProcesses(*queried, minute, minute + 59);
        if (!a) state.SkipWithError(a.message().c_str());
        else rows = a.value().empty() ? 0 : a.value()[0].byCpu.size() + a.value()[0].byMemory.size();
        benchmark::DoNotOptimize(a);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

} // namespace

int main(int argc, char** argv) {
    double days = 14;
    std::string dir, reportPath;
    bool loaded = false;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--days=", 0) == 0) days = std::atof(a.c_str() + 7);
        else if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
        else if (a.rfind("--report=", 0) == 0) reportPath = a.substr(9);
        else if (a == "--loaded") loaded = true;
        else rest.push_back(argv[i]);
    }
    if (dir.empty()) {
        char tmpl[] = "/tmp/store-bench.XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
    }
    std::vector<Fill> fills(2);
    Recorded recorded(HOSTPULSE_BENCH_DATA "/readings.csv");
    if (recorded.rows.empty()) {
        std::fprintf(stderr, "store_bench: no readings in %s\n", HOSTPULSE_BENCH_DATA "/readings.csv");
        return 1;
    }
    std::fprintf(stderr, "store_bench: filling %.4g days of recorded readings\n", days);
    fill(recorded, dir + "/recorded", "recorded (" + std::to_string(recorded.names.size()) + " series)", days,
         fills[0]);
    Synthetic synthetic;
    std::fprintf(stderr, "store_bench: filling %.4g days of the synthetic 64-core machine\n", days);
    auto store = fill(synthetic, dir + "/synthetic", "synthetic 64 cores, 600 processes", days, fills[1]);

    std::FILE* out = reportPath.empty() ? stdout : std::fopen(reportPath.c_str(), "w");
    if (!out) return 1;
    report(out, fills, days, loaded);
    if (out != stdout) std::fclose(out);

    // The queries, on the synthetic store as the service reopens it.
    queriedEnd = kStart + static_cast<std::int64_t>(days * 86400) - kStep;
    store.reset();
    StoreSettings settings;
    settings.path = dir + "/synthetic/readings.db";
    settings.now = [] { return static_cast<double>(queriedEnd); };
    store = openStore(settings);
    queried = store.get();
    benchmark::RegisterBenchmark("BM_RangeOneSeries7Days", BM_RangeOneSeries7Days)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RangeEverySeries24h", BM_RangeEverySeries24h)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ProcessesOneMinute", BM_ProcessesOneMinute)->Unit(benchmark::kMillisecond);
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    store.reset();
    if (std::getenv("STORE_BENCH_KEEP") == nullptr) std::filesystem::remove_all(dir);
    return 0;
}
