// The store through its real functions (openStore, recordStep, flushStore,
// queryRange, queryProcesses) on a temporary file, filled at accelerated time
// from a fake clock: the readings recorded on a real machine
// (bench/data/readings.csv, its 49 minutes looped) and a seeded synthetic
// machine of 64 cores, 16 interfaces and 16 disks with 600 processes.
//
//   store_bench [--days=14] [--dir=DIR] [--report=FILE] [--readings=CSV] [--benchmark_...]
//   store_bench --hour-days=60 [--dir=DIR] [--report=FILE]
//
// Each fill flushes every 30 s of fake time, as the service does, and measures
// the processor time of recordStep and flushStore (this thread's CPU clock),
// the bytes handed to write() (/proc/self/io wchar: the log's frames and the
// checkpoints) and the file's size per tier. The report (Markdown) goes to
// --report or stdout; then the queries run as Google Benchmarks on the
// synthetic store.
//
// --hour-days measures the hour tier alone, whose blocks span 30 days: a fill
// of that many days at a 60 s step (a 2 s step would take days here), so each
// hour's min, average and max come from 60 readings rather than 1,800.
#include "machines.hpp"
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
using bench_machines::Recorded;
using bench_machines::Source;
using bench_machines::Synthetic;

namespace {

// Seconds of fake time between steps in the 2 s fills. report() divides by it to turn a count of
// steps into minutes, and main() subtracts it to find the time of the last step, so a fill meant
// for report() has to use this step.
constexpr std::int64_t kStep = 2;
// Seconds of fake time between flushes. It is a multiple of kStep, so at the 2 s step a flush
// falls due after every 15 steps.
constexpr std::int64_t kFlushEvery = 30;
// A Thursday, 00:00 UTC: the fills start on whole days and hours.
constexpr std::int64_t kStart = 1797465600;

// Counts processor time of the calling thread alone: time spent waiting for the disk, or work done
// on another thread, does not show. The value means something only as a difference between two
// calls on the same thread.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A field of /proc/self/io ("wchar", "write_bytes").
std::uint64_t ioField(const std::string& key) {
    // The file holds lines such as "wchar: 1234", so reading a word and then a number takes one
    // line per pass. The counters cover the whole process since it started, which is why fill()
    // reads them before and after and keeps the difference.
    std::ifstream in("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (in >> name >> value) {
        // The word as read still carries its colon, hence the colon added to the key.
        if (name == key + ":") return value;
    }
    // A missing file or field gives 0 on both readings, so the difference becomes 0 and the fill
    // itself carries on.
    return 0;
}

// ---- one fill -----------------------------------------------------------------------

struct TierFigures {
    // Rows are blocks, points are the sum of the blocks' own counts, and payload is the length of
    // their encoded data in bytes.
    std::int64_t rows = 0, points = 0, payload = 0;
    double diskBytes = 0; // the blocks table's pages, shared out by payload and rows
};

// The figures of one machine's fill. fill() writes the timings and write counters, measureFile()
// the sizes, and measureHourTierAlone() the separate hour figure; the report functions only read
// them, so they can run after the store is closed.
struct Fill {
    std::string label;
    // Stays at -1 when the separate copy could not be made or measured; reportHourTier() tests for
    // that before giving a verdict.
    double hourAloneBytes = -1; // the hour tier's rows in a file of their own (its pages and indexes)
    std::size_t series = 0;
    std::int64_t steps = 0, flushes = 0;
    double recordSeconds = 0, flushSeconds = 0;
    // wchar counts the bytes passed to write calls, whether or not they reached the disk;
    // write_bytes counts what was sent on to the storage layer.
    std::uint64_t wchar = 0, writeBytes = 0;
    std::uint64_t pageBytes = 0, walBytes = 0, fileBytes = 0;
    std::int64_t processRows = 0;
    double processDisk = 0;
    double processNames = 0;
    std::array<TierFigures, kTiers> tiers{};
    bool pageSharesFromDbstat = false;
};

// Gives -1 when the query fails. Sizes and counts are not negative, so a caller can tell the two
// apart; measureFile() uses this to find out whether dbstat can be queried. It uses the store's
// reader connection, so the caller must hold readerLock.
std::int64_t intOf(Store& store, const std::string& sql) {
    auto r = sql::queryInt(store.reader, sql);
    return r ? r.value() : -1;
}

// Takes the sizes from the open store. The lock is held throughout because every query here goes
// through the one reader connection.
void measureFile(Store& store, Fill& fill) {
    std::lock_guard hold(store.readerLock);
    const std::int64_t pageSize = intOf(store, "PRAGMA page_size");
    // Size of the main file as SQLite counts it, free pages included. The write-ahead log is a
    // separate file and is added below.
    fill.pageBytes = static_cast<std::uint64_t>(intOf(store, "PRAGMA page_count") * pageSize);
    std::error_code ec;
    // The error code form does not throw when there is no log file; the log then counts as 0
    // bytes.
    const auto wal = std::filesystem::file_size(store.settings.path + "-wal", ec);
    fill.walBytes = ec ? 0 : wal;
    fill.fileBytes = fill.pageBytes + fill.walBytes;
    for (int tier = 0; tier < kTiers; ++tier) {
        const std::string where = " FROM blocks WHERE tier = " + std::to_string(tier);
        TierFigures& f = fill.tiers[static_cast<std::size_t>(tier)];
        f.rows = intOf(store, "SELECT count(*)" + where);
        // In SQL a sum over no rows is null, so coalesce turns a tier without blocks into 0.
        f.points = intOf(store, "SELECT coalesce(sum(count), 0)" + where);
        f.payload = intOf(store, "SELECT coalesce(sum(length(data)), 0)" + where);
    }
    fill.processRows = intOf(store, "SELECT count(*) FROM process_ranks");
    // The pages of each table (and its index) where SQLite has dbstat; else
    // the file's pages in use, shared out by the rows' sizes.
    std::int64_t blockPages = intOf(store, "SELECT sum(pgsize) FROM dbstat WHERE name IN ('blocks', "
                                           "'blocks_by_age', 'sqlite_autoindex_blocks_1')");
    std::int64_t processPages = intOf(store, "SELECT sum(pgsize) FROM dbstat WHERE name = 'process_ranks'");
    // The names: as many as the machine's programs, not growing with the days kept.
    fill.processNames = static_cast<double>(intOf(store, "SELECT sum(pgsize) FROM dbstat WHERE name IN "
                                                         "('process_names', 'sqlite_autoindex_process_names_1')"));
    // Without dbstat the query fails and intOf() gives -1, while a real sum of page sizes is above
    // 0. The report's wording about where the page figures came from follows this flag.
    fill.pageSharesFromDbstat = blockPages > 0;
    // A rough weight for the process lists, 36 bytes a row plus the text of the names. It matters
    // only when there is no dbstat and the pages have to be shared out by estimate.
    const std::int64_t processPayload = intOf(store, "SELECT count(*) * 36 FROM process_ranks") +
                                        intOf(store, "SELECT coalesce(sum(length(name)), 0) FROM process_names");
    // A tier weighs its payload plus 24 bytes for each row, so many small blocks weigh more than a
    // few large ones with the same payload. For example, 10 rows with 1,000 bytes of payload weigh
    // 1,240.
    std::int64_t weights = 0;
    for (const auto& f : fill.tiers) weights += f.payload + 24 * f.rows;
    if (!fill.pageSharesFromDbstat) {
        // Pages on the free list belong to no table, so they are taken off before the rest is
        // shared out.
        const std::int64_t inUse = static_cast<std::int64_t>(fill.pageBytes) -
                                   intOf(store, "PRAGMA freelist_count") * pageSize;
        // Splits the pages in use by weight. With 1,000,000 bytes in use, block weight 300 and
        // process weight 100, the blocks get 750,000 and the process lists the remaining 250,000.
        // The lower bound of 1 avoids dividing by zero when the store is empty.
        blockPages = inUse * weights / std::max<std::int64_t>(weights + processPayload, 1);
        processPages = inUse - blockPages;
    }
    for (auto& f : fill.tiers) {
        // Gives the tier its share of the blocks table's pages. If the table takes 1,000,000 bytes
        // and the tier weighs 1,240 out of 12,400, it gets 100,000. Multiplying as doubles avoids
        // integer overflow and rounding.
        f.diskBytes = static_cast<double>(blockPages) * static_cast<double>(f.payload + 24 * f.rows) /
                      static_cast<double>(std::max<std::int64_t>(weights, 1));
    }
    fill.processDisk = static_cast<double>(processPages);
}

// Fills a new store at `dir` for `days` of fake time, a step every `stepSeconds`,
// and keeps it open.
std::unique_ptr<Store> fill(Source& source, const std::string& dir, const std::string& label, double days, Fill& out,
                            std::int64_t stepSeconds = kStep) {
    std::filesystem::create_directories(dir);
    // The fake clock. The store keeps a callback that reads it and is returned to the caller, so
    // the number has to outlive this function; the callback's copy of the shared pointer sees to
    // that.
    auto now = std::make_shared<double>(static_cast<double>(kStart));
    StoreSettings settings;
    settings.path = dir + "/readings.db";
    settings.now = [now] { return *now; };
    settings.log = [](std::string_view line) { std::fprintf(stderr, "store: %.*s\n", int(line.size()), line.data()); };
    auto store = openStore(settings);
    out.label = label;
    // A part of a step at the end is dropped. 14 days at 2 s make 604,800 steps.
    const auto steps = static_cast<std::int64_t>(days * 86400 / static_cast<double>(stepSeconds));
    StepSeries step;
    step.stepSeconds = stepSeconds;
    // Read after openStore(), so creating the store is not counted among the bytes written.
    const std::uint64_t wchar0 = ioField("wchar"), write0 = ioField("write_bytes");
    for (std::int64_t i = 0; i < steps; ++i) {
        // Computed from the index rather than added up. The clock and the step get the same time,
        // so the store sees each step as happening now.
        const std::int64_t t = kStart + i * stepSeconds;
        *now = static_cast<double>(t);
        step.time = static_cast<double>(t);
        // The readings are made before the first clock reading, so the cost of the source is not
        // charged to recordStep().
        source.next(step);
        const double a = threadSeconds();
        recordStep(*store, step);
        const double b = threadSeconds();
        out.recordSeconds += b - a;
        // Flushes after the last step before a 30 s boundary. kStart is a multiple of 30, so at
        // the 2 s step the step at second 28 is the first to flush, since 28 + 2 = 30. A step of
        // 30 s or more flushes every time, whatever the remainder.
        if ((t + stepSeconds) % kFlushEvery == 0 || stepSeconds >= kFlushEvery) {
            (void)flushStore(*store);
            // Measured from the reading taken just after recordStep(), so the two totals do not
            // overlap.
            out.flushSeconds += threadSeconds() - b;
            ++out.flushes;
        }
    }
    (void)flushStore(*store);
    // Taken after the closing flush, so the bytes it wrote are included.
    out.wchar = ioField("wchar") - wchar0;
    out.writeBytes = ioField("write_bytes") - write0;
    out.steps = steps;
    // The number of values in the last step, which the reports use as the number of series.
    out.series = step.values.size();
    // Runs while the store is still open, so a log file beside the database is counted at its
    // present size.
    measureFile(*store, out);
    return store;
}

// ---- the report ---------------------------------------------------------------------

const char* verdict(bool met) { return met ? "met" : "**not met**"; }

void report(std::FILE* f, const std::vector<Fill>& fills, double days, bool loaded) {
    // Length of the fill in minutes, used further down to turn the process lists' total size into
    // bytes per minute.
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
        // Seconds over the whole fill, spread over its steps and turned into microseconds. 12 s
        // over 604,800 steps is about 19.8 µs. The flush time is spread over the same steps,
        // although a flush comes once in 15.
        const double rec = x.recordSeconds / static_cast<double>(x.steps) * 1e6;
        const double fl = x.flushSeconds / static_cast<double>(x.steps) * 1e6;
        // Steps times 2 s over 60 gives minutes of fake time: 604,800 steps are 20,160 minutes.
        const double perMinute = static_cast<double>(x.wchar) / (static_cast<double>(x.steps) * kStep / 60.0);
        std::fprintf(f, "| %s | %zu | %.1f | %.1f | %.1f (%s) | %.0f KB (%s) |\n", x.label.c_str(), x.series, rec, fl,
                     rec + fl, verdict(rec + fl <= 50), perMinute / 1000, verdict(perMinute <= 1e6));
    }
    std::fprintf(f, "\nBytes written: what SQLite handed to write() over the whole fill (the log's frames and the\n"
                    "checkpoints into the file; /proc/self/io `wchar`), per minute of fake time.\n");

    std::fprintf(f, "\n### Store: bytes on disk\n\n");
    std::fprintf(f, "| machine | tier | points (per series) | payload B/point | on disk B/point | target |\n");
    std::fprintf(f, "|---|---|---:|---:|---:|---|\n");
    // Indexed by tier number, so the order must match the store's tiers 0, 1 and 2.
    const char* tierName[] = {"step (value)", "minute (min/avg/max)", "hour (min/avg/max)"};
    for (const Fill& x : fills) {
        for (int tier = 0; tier < kTiers; ++tier) {
            const TierFigures& t = x.tiers[static_cast<std::size_t>(tier)];
            const double pts = static_cast<double>(std::max<std::int64_t>(t.points, 1));
            const double disk = t.diskBytes / pts;
            // The step tier holds one value per point and the others three, a minimum, an average
            // and a maximum, so they are judged against different limits.
            const bool met = tier == kStepTier ? disk <= 0.6 : disk <= 6;
            std::fprintf(f, "| %s | %s | %lld (%lld) | %.3f | %.3f | %s %s |\n", x.label.c_str(), tierName[tier],
                         static_cast<long long>(t.points),
                         static_cast<long long>(t.points) / static_cast<long long>(std::max<std::size_t>(x.series, 1)),
                         static_cast<double>(t.payload) / pts, disk, tier == kStepTier ? "≤ 0.6" : "≤ 6", verdict(met));
        }
    }
    std::fprintf(f,
                 "\nPayload: the encoded block bytes alone. On disk: the pages of the blocks table and its two\n"
                 "indexes (%s), shared out among the tiers by their rows' sizes.\n",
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
        // Points per series at full retention are 14 × 43,200 = 604,800 steps, 90 × 1,440 =
        // 129,600 minutes and 730 × 24 = 17,520 hours. Process lists grow by the minute, so their
        // size is scaled to 90 days, while the names are added once.
        const double projected = per(t[0]) * s * 14 * 86400 / kStep + per(t[1]) * s * 90 * 1440 +
                                 per(t[2]) * s * 730 * 24 + x.processDisk / minutes * 90 * 1440 + x.processNames +
                                 4.0 * kMiB;
        std::fprintf(f, "| %s | %.1f MiB | %.1f MiB | %s |\n", x.label.c_str(), static_cast<double>(x.fileBytes) / kMiB,
                     projected / kMiB, verdict(projected <= 256.0 * kMiB));
    }
    std::fprintf(f,
                 "\nProjected (extrapolated, not filled): the measured on-disk bytes per point × the points each "
                 "tier\nholds at 14 / 90 / 730 days, the process lists' bytes per minute × 90 days (their names once), "
                 "plus the log's "
                 "4 MiB\ncap after a checkpoint. The hour tier's bytes per point come from blocks of %.4g days "
                 "(a\nblock spans 30).\n",
                 days);
}

// The hour tier's rows alone: a copy of the file without the other tiers'
// rows, packed, measured by dbstat.
void measureHourTierAlone(Store& store, const std::string& copyPath, Fill& fill) {
    // VACUUM INTO refuses a target that already has content, so a copy left by an earlier run must
    // go first.
    std::filesystem::remove(copyPath);
    {
        // The lock is needed only while the reader connection makes the copy; the braces release
        // it before the work on the copy, which has its own connection.
        std::lock_guard hold(store.readerLock);
        auto into = sql::prepare(store.reader, "VACUUM INTO ?");
        if (!into || !into.value().bindText(1, copyPath) || !into.value().run()) return;
    }
    sql::OpenResult copy = sql::open(copyPath, sql::OpenMode::ReadWriteCreate);
    if (!copy.status) return;
    // Tier 2 is the hour tier. The deletes leave partly filled pages behind, and the closing
    // VACUUM packs the remaining rows so that those gaps are not measured. The store's own file is
    // untouched.
    if (!sql::exec(copy.db, "DELETE FROM blocks WHERE tier <> 2; DELETE FROM process_ranks; DELETE FROM "
                            "process_names; DELETE FROM "
                            "recent_points; VACUUM"))
        return;
    auto pages = sql::queryInt(copy.db, "SELECT sum(pgsize) FROM dbstat WHERE name IN ('blocks', 'blocks_by_age', "
                                        "'sqlite_autoindex_blocks_1')");
    if (pages) fill.hourAloneBytes = static_cast<double>(pages.value());
}

void reportHourTier(std::FILE* f, const std::vector<Fill>& fills, double days) {
    std::fprintf(f,
                 "Each store filled for %.4g days of fake time at a 60 s step (the hour tier's blocks span 30\n"
                 "days, which a 2 s fill of that length would take days to reach here); only the hour tier is\n"
                 "reported. An hour's min, average and max are of 60 readings, not 1,800: its averages move more\n"
                 "from hour to hour than at the service's step, so these bytes are if anything more than the\n"
                 "service's.\n\n",
                 days);
    std::fprintf(f, "| machine | hour points (per series) | rows | payload B/point | on disk B/point, shared out | "
                    "on disk B/point, alone | target |\n");
    std::fprintf(f, "|---|---:|---:|---:|---:|---:|---|\n");
    for (const Fill& x : fills) {
        const TierFigures& t = x.tiers[2];
        const double pts = static_cast<double>(std::max<std::int64_t>(t.points, 1));
        const double disk = t.diskBytes / pts;
        // Negative when the copy was not measured. The verdict is given on this figure, not on the
        // shared one, and a negative value counts as not met.
        const double alone = x.hourAloneBytes / pts;
        std::fprintf(f, "| %s | %lld (%lld) | %lld | %.3f | %.3f | %.3f | ≤ 6 %s |\n", x.label.c_str(),
                     static_cast<long long>(t.points),
                     static_cast<long long>(t.points) / static_cast<long long>(std::max<std::size_t>(x.series, 1)),
                     static_cast<long long>(t.rows), static_cast<double>(t.payload) / pts, disk, alone,
                     verdict(alone >= 0 && alone <= 6));
    }
    std::fprintf(f, "\nShared out: the pages of the blocks table and its indexes, shared out among the tiers by their\n"
                    "rows' sizes (the step tier's many small rows and the room its dropped blocks left count against\n"
                    "every tier alike). Alone: the hour tier's rows copied into a file of their own and packed, its\n"
                    "table and indexes by SQLite's dbstat.\n");
}

// ---- the queries --------------------------------------------------------------------

Store* queried = nullptr;
// Time of the last step in the synthetic store. It is the end of the queried ranges and also the
// reopened store's clock, and main() sets it before the benchmarks run.
std::int64_t queriedEnd = 0;

// The counter shows the number of times in the last answer. A failed query ends the run with its
// message instead of a timing.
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
    // The names are looked up once before the loop, so the timing covers queryRange() alone.
    auto names = resolveSeries(*queried, {});
    RangeRequest r{queriedEnd - kDay, queriedEnd, 1000, names ? names.value() : std::vector<std::string>{}};
    // Here points means times multiplied by series, the number of values in the answer, unlike the
    // single-series benchmark.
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

// The route's longest span of lists: a day.
void BM_ProcessesOneDay(benchmark::State& state) {
    // Counts the entries in the answer, one per minute listed, and not the processes in them.
    std::size_t minutes = 0;
    for (auto _ : state) {
        auto a = queryProcesses(*queried, queriedEnd - kDay, queriedEnd);
        if (!a) state.SkipWithError(a.message().c_str());
        else minutes = a.value().size();
        benchmark::DoNotOptimize(a);
    }
    state.counters["minutes"] = static_cast<double>(minutes);
}

} // namespace

int main(int argc, char** argv) {
    double days = 14, hourDays = 0;
    std::string dir, reportPath, readings = HOSTPULSE_BENCH_DATA "/readings.csv";
    bool loaded = false;
    // Arguments not recognised here are kept for Google Benchmark, with the program name first as
    // it expects.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--days=", 0) == 0) days = std::atof(a.c_str() + 7);
        else if (a.rfind("--hour-days=", 0) == 0) hourDays = std::atof(a.c_str() + 12);
        else if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
        else if (a.rfind("--report=", 0) == 0) reportPath = a.substr(9);
        else if (a.rfind("--readings=", 0) == 0) readings = a.substr(11);
        else if (a == "--loaded") loaded = true;
        else rest.push_back(argv[i]);
    }
    if (dir.empty()) {
        // mkdtemp() writes the chosen name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/store-bench.XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
    }
    // Index 0 is the recorded machine and 1 the synthetic one.
    std::vector<Fill> fills(2);
    Recorded recorded(readings);
    if (recorded.rows.empty()) {
        std::fprintf(stderr, "store_bench: no readings in %s\n", readings.c_str());
        return 1;
    }
    // The hour tier run has its own report and returns before the queries.
    if (hourDays > 0) {
        std::vector<Fill> hourFills(2);
        constexpr std::int64_t kMinuteStep = 60;
        std::fprintf(stderr, "store_bench: filling %.4g days at a 60 s step for the hour tier\n", hourDays);
        auto filled = fill(recorded, dir + "/recorded-hours",
                           "recorded (" + std::to_string(recorded.names.size()) + " series)", hourDays, hourFills[0],
                           kMinuteStep);
        measureHourTierAlone(*filled, dir + "/recorded-hours/hours.db", hourFills[0]);
        Synthetic synthetic;
        filled = fill(synthetic, dir + "/synthetic-hours", "synthetic 64 cores, 600 processes", hourDays, hourFills[1],
                      kMinuteStep);
        measureHourTierAlone(*filled, dir + "/synthetic-hours/hours.db", hourFills[1]);
        // Closes the synthetic store before its directory may be removed.
        filled.reset();
        std::FILE* out = reportPath.empty() ? stdout : std::fopen(reportPath.c_str(), "w");
        if (!out) return 1;
        reportHourTier(out, hourFills, hourDays);
        if (out != stdout) std::fclose(out);
        // Setting the variable to any value, even an empty one, keeps the files.
        if (std::getenv("STORE_BENCH_KEEP") == nullptr) std::filesystem::remove_all(dir);
        return 0;
    }
    std::fprintf(stderr, "store_bench: filling %.4g days of recorded readings\n", days);
    // The returned store is dropped at once, which closes it; its figures are already in fills[0].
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
    // The filled store has to be closed before the same file is opened again. The report is
    // already written, so nothing more is needed from it.
    store.reset();
    StoreSettings settings;
    settings.path = dir + "/synthetic/readings.db";
    // A clock that stands still at the last step, so the time does not move on between iterations.
    // It reads a global, so there is nothing to keep alive.
    settings.now = [] { return static_cast<double>(queriedEnd); };
    store = openStore(settings);
    queried = store.get();
    benchmark::RegisterBenchmark("BM_RangeOneSeries7Days", BM_RangeOneSeries7Days)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RangeEverySeries24h", BM_RangeEverySeries24h)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ProcessesOneMinute", BM_ProcessesOneMinute)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ProcessesOneDay", BM_ProcessesOneDay)->Unit(benchmark::kMillisecond);
    int n = static_cast<int>(rest.size());
    // Removes the flags it knows from the list and lowers the count to match.
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The benchmarks are done with the pointer in queried by now, so the store can close before
    // the directory goes.
    store.reset();
    if (std::getenv("STORE_BENCH_KEEP") == nullptr) std::filesystem::remove_all(dir);
    return 0;
}
