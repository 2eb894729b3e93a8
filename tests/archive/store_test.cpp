// The store through its own functions: tiers written and read back, gaps,
// restarts, the size limit, damaged files and an unwritable place.
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <tuple>
#include <utility>

#include "archive/retention.hpp"
#include "archive/sqlite.hpp"
#include "archive/store_fixture.hpp"

namespace hostpulse::archive {
namespace {

using testing::StoreTest;
namespace fs = std::filesystem;
using Column = std::vector<std::optional<double>>;

constexpr std::int64_t kT0 = 1765900800;

// A ramp: step k of the run holds k % 60 (a minute of 30 steps: 0,2,…,58 then again).
double ramp(std::int64_t t) { return static_cast<double>((t - kT0) % 60); }

// Two hours of cpu.busy_percent as the ramp and memory.used_bytes as a constant.
void fillTwoHours(StoreTest& test, double& now, const std::function<void(std::vector<SeriesValue>)>& step) {
    (void)test;
    for (std::int64_t t = kT0; t < kT0 + 7200; t += 2) {
        now = static_cast<double>(t);
        step({{"cpu.busy_percent", ramp(t) + 0.25}, {"memory.used_bytes", 1000000}});
    }
}

class Tiers : public StoreTest {
protected:
    // An empty folder and log for the next case of a table.
    void startOver() {
        store.reset(); // Windows removes no open file
        fs::remove_all(dir);
        fs::create_directories(dir);
        log.clear();
    }
};

// The first column of every row `query` gives on the file at `path`, as text.
std::vector<std::string> textRows(const std::string& path, const char* query) {
    std::vector<std::string> out;
    sql::OpenResult db = sql::open(path, sql::OpenMode::ReadOnly);
    EXPECT_TRUE(db.status) << db.status.message();
    auto rows = sql::prepare(db.db, query);
    EXPECT_TRUE(rows);
    while (rows && rows.value().step().value()) out.push_back(rows.value().columnText(0));
    return out;
}

// A span's process lists as the store reads them, a line a process: minute,
// list (0 by CPU, 1 by memory), rank, pid, name, CPU %, memory bytes.
std::vector<std::string> storeLines(Store& store, std::int64_t from, std::int64_t to) {
    std::vector<std::string> out;
    const auto minutes = queryProcesses(store, from, to);
    if (!minutes) return std::vector<std::string>{minutes.message()};
    for (const ProcessMinute& m : minutes.value()) {
        for (const auto& [list, entries] : {std::pair{0, &m.byCpu}, std::pair{1, &m.byMemory}}) {
            for (std::size_t rank = 0; rank < entries->size(); ++rank) {
                const ProcessRow& p = (*entries)[rank];
                std::array<char, 160> line{};
                std::snprintf(line.data(), line.size(), "%lld %d %zu %u %s %.2f %llu", static_cast<long long>(m.minute),
                              list, rank, p.pid, p.name.c_str(), p.cpuPercent,
                              static_cast<unsigned long long>(p.memoryBytes));
                out.emplace_back(line.data());
            }
        }
    }
    return out;
}

// The same lines as a sqlite3 query reads them from the process_minutes view.
std::vector<std::string> viewLines(const std::string& path) {
    return textRows(path, "SELECT printf('%d %d %d %d %s %.2f %d', minute, list, rank, pid, name, cpu_percent, "
                          "memory_bytes) FROM process_minutes ORDER BY minute, list, rank");
}

TEST_F(Tiers, EachTierReadsBackWhatWasWrittenBeforeAndAfterAFlushAndAReopen) {
    open();
    fillTwoHours(*this, now, [this](auto v) { step(std::move(v)); });
    now = kT0 + 7200 + 61; // the last minute and hour are over by the next step
    step({{"cpu.busy_percent", 1}, {"memory.used_bytes", 1000000}});

    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass == 0 ? "in memory" : pass == 1 ? "flushed" : "reopened");
        if (pass == 1) flush();
        if (pass == 2) open();

        // The step tier: every point as it was (the quarter kept by the 0.01 scale).
        const RangeAnswer s = range(kT0 + 100, kT0 + 110, 1000, {"cpu.busy_percent"});
        EXPECT_EQ(s.tier, kStepTier);
        EXPECT_EQ(s.bucketSeconds, 2);
        EXPECT_FALSE(s.aggregated);
        ASSERT_EQ(s.times,
                  (std::vector<std::int64_t>{kT0 + 100, kT0 + 102, kT0 + 104, kT0 + 106, kT0 + 108, kT0 + 110}));
        EXPECT_EQ(s.series.at(0).avg, (Column{40.25, 42.25, 44.25, 46.25, 48.25, 50.25}));

        // The minute tier: a minute holds 0.25 … 58.25, its average 29.25.
        const RangeAnswer m = range(kT0, kT0 + 7199, 120, {"cpu.busy_percent"});
        EXPECT_EQ(m.tier, kMinuteTier);
        EXPECT_EQ(m.bucketSeconds, 60);
        EXPECT_TRUE(m.aggregated);
        ASSERT_EQ(m.times.size(), 120U);
        for (std::size_t i = 0; i < 120; ++i) {
            EXPECT_EQ(m.series.at(0).min[i], 0.25);
            EXPECT_EQ(m.series.at(0).avg[i], 29.25);
            EXPECT_EQ(m.series.at(0).max[i], 58.25);
        }

        // The hour tier: two hours of the same minutes.
        const RangeAnswer h = range(kT0, kT0 + 7199, 2, {"cpu.busy_percent", "memory"});
        EXPECT_EQ(h.tier, kHourTier);
        EXPECT_EQ(h.bucketSeconds, 3600);
        ASSERT_EQ(h.series.size(), 2U);
        EXPECT_EQ(h.series[0].name, "cpu.busy_percent");
        EXPECT_EQ(h.series[0].avg, (Column{29.25, 29.25}));
        EXPECT_EQ(h.series[0].min, (Column{0.25, 0.25}));
        EXPECT_EQ(h.series[0].max, (Column{58.25, 58.25}));
        EXPECT_EQ(h.series[1].name, "memory.used_bytes");
        EXPECT_EQ(h.series[1].avg, (Column{1000000, 1000000}));
    }
}

TEST_F(Tiers, WiderBucketsOfTheStepTierAverageByPoints) {
    open();
    const std::vector<double> values{10, 20, 30, 70, 0, 0};
    for (std::size_t i = 0; i < values.size(); ++i) {
        now = static_cast<double>(kT0 + 2 * static_cast<std::int64_t>(i));
        step({{"cpu.busy_percent", values[i]}});
    }
    // 12 s in at most 2 buckets: 6 s each, on a grid of 6 s.
    const RangeAnswer a = range(kT0, kT0 + 11, 2, {"cpu"});
    EXPECT_EQ(a.tier, kStepTier);
    EXPECT_EQ(a.bucketSeconds, 6);
    EXPECT_TRUE(a.aggregated);
    EXPECT_EQ(a.times, (std::vector<std::int64_t>{kT0, kT0 + 6}));
    EXPECT_EQ(a.series.at(0).avg, (Column{20, 23.33}));
    EXPECT_EQ(a.series.at(0).min, (Column{10, 0}));
    EXPECT_EQ(a.series.at(0).max, (Column{30, 70}));
}

TEST_F(Tiers, TheMinuteAndTheHourUnderWayReachThePresent) {
    open();
    // A whole minute at 50 (it ends, and its hour with it, at the next step),
    // then the first three steps of the next minute.
    for (std::int64_t t = kT0 - 60; t < kT0; t += 2) {
        now = static_cast<double>(t);
        step({{"cpu.busy_percent", 50}});
    }
    now = static_cast<double>(kT0);
    for (const double v : {10.0, 30.0, 20.0}) {
        step({{"cpu.busy_percent", v}});
        now += 2;
    }
    struct Case {
        std::int64_t from, to;
        int tier;
    };
    for (const Case& c : {Case{kT0 - 60, kT0 + 59, kMinuteTier}, Case{kT0 - 3600, kT0 + 3599, kHourTier}}) {
        SCOPED_TRACE(c.tier);
        const RangeAnswer a = range(c.from, c.to, 2, {"cpu.busy_percent"});
        EXPECT_EQ(a.tier, c.tier);
        ASSERT_EQ(a.times, (std::vector<std::int64_t>{c.from, kT0}));
        EXPECT_EQ(a.series.at(0).avg, (Column{50, 20}));
        EXPECT_EQ(a.series.at(0).min, (Column{50, 10}));
        EXPECT_EQ(a.series.at(0).max, (Column{50, 30}));
    }
}

TEST_F(Tiers, AGapStaysAGapAndARestartContinuesTheSameFile) {
    open();
    for (std::int64_t t = kT0; t < kT0 + 10; t += 2) {
        now = static_cast<double>(t);
        step({{"cpu.busy_percent", 5}});
    }
    flush();
    store.reset(); // the service stops; it is down for 20 s
    now = kT0 + 30;
    open();
    for (std::int64_t t = kT0 + 30; t < kT0 + 40; t += 2) {
        now = static_cast<double>(t);
        step({{"cpu.busy_percent", 7}});
    }
    const RangeAnswer a = range(kT0, kT0 + 38, 1000, {"cpu.busy_percent"});
    ASSERT_EQ(a.times.size(), 20U);
    Column expected(20);
    for (std::size_t i = 0; i < 5; ++i) expected[i] = 5;
    for (std::size_t i = 15; i < 20; ++i) expected[i] = 7;
    EXPECT_EQ(a.series.at(0).avg, expected);
}

// A series that moves every step fills its block's bytes before the hour is
// over: the block closes there and the next one starts at the next step, so
// the hour reads back whole and no row outgrows half a page.
TEST_F(Tiers, ABusySeriesClosesItsBlockWhenItsBytesAreFull) {
    open();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> hundredths(0, 10000);
    Column written;
    for (std::int64_t t = kT0; t < kT0 + 3600; t += 2) {
        now = static_cast<double>(t);
        written.emplace_back(hundredths(random) / 100.0);
        step({{"cpu.busy_percent", *written.back()}});
    }
    now = kT0 + 3600;
    step({{"cpu.busy_percent", 0}});
    flush();
    open();
    EXPECT_EQ(range(kT0, kT0 + 3598, 1800, {"cpu.busy_percent"}).series.at(0).avg, written);

    sql::OpenResult db = sql::open((dir / "readings.db").string(), sql::OpenMode::ReadOnly);
    ASSERT_TRUE(db.status) << db.status.message();
    auto rows = sql::prepare(db.db, "SELECT start, count, length(data) FROM blocks WHERE tier = 0 ORDER BY start");
    ASSERT_TRUE(rows);
    std::int64_t next = kT0;
    int blocks = 0;
    while (rows.value().step().value()) {
        ++blocks;
        EXPECT_EQ(rows.value().columnInt(0), next); // each block starts where the last one ended
        next += rows.value().columnInt(1) * 2;
        EXPECT_LE(rows.value().columnInt(2), 1980 + 16); // the last value's token may pass the mark
    }
    EXPECT_EQ(next, kT0 + 3602);
    EXPECT_GE(blocks, 2);
}

// Between the hourly rewrites of the open blocks' rows, a flush writes only the
// points new since the last one (one recent_points row); a start after a crash
// merges them into the rows.
TEST_F(Tiers, AFlushWritesOnlyTheNewPointsAndAStartMergesThemIntoTheirBlocks) {
    const std::string path = settings().path;
    auto fileInt = [&](const char* query) {
        auto db = sql::open(path, sql::OpenMode::ReadOnly);
        EXPECT_TRUE(db.status) << db.status.message();
        auto v = sql::queryInt(db.db, query);
        EXPECT_TRUE(v) << (v ? "" : v.message());
        return v ? v.value() : -1;
    };
    const char* stepPoints = "SELECT coalesce(sum(count), 0) FROM blocks WHERE tier = 0";
    const char* minutePoints = "SELECT coalesce(sum(count), 0) FROM blocks WHERE tier = 1";
    open();
    auto run = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t t = from; t < to; t += 2) {
            now = static_cast<double>(t);
            step({{"cpu.busy_percent", ramp(t) + 0.25}});
            if ((t - kT0) % 30 == 28) flush();
        }
    };
    run(kT0, kT0 + 600); // ten minutes, twenty flushes
    EXPECT_EQ(fileInt("SELECT count(*) FROM recent_points"), 20);
    EXPECT_EQ(fileInt(stepPoints), 0); // no row written yet: every point is a recent one

    store.reset(); // killed: no last flush
    open();
    EXPECT_EQ(fileInt("SELECT count(*) FROM recent_points"), 0);
    EXPECT_EQ(fileInt(stepPoints), 300);
    EXPECT_EQ(fileInt(minutePoints), 9); // the tenth minute was under way
    const RangeAnswer s = range(kT0 + 590, kT0 + 598, 1000, {"cpu.busy_percent"});
    EXPECT_EQ(s.series.at(0).avg, (Column{50.25, 52.25, 54.25, 56.25, 58.25}));

    // An hour after the first recent row (the flush at +628), the flush at
    // +4228 rewrites the open blocks' rows.
    run(kT0 + 600, kT0 + 4230);
    EXPECT_EQ(fileInt("SELECT count(*) FROM recent_points"), 0);
    EXPECT_EQ(fileInt(stepPoints), 300 + 1815);
}

TEST_F(Tiers, UnknownSeriesAndGroupsAreTold) {
    open();
    step({{"network.receive_bytes_per_second[eth0]", 1},
          {"network.transmit_bytes_per_second[eth0]", 2},
          {"cpu.busy_percent", 3}});
    const auto group = resolveSeries(*store, {"network"});
    ASSERT_TRUE(group);
    EXPECT_EQ(group.value(), (std::vector<std::string>{"network.receive_bytes_per_second[eth0]",
                                                       "network.transmit_bytes_per_second[eth0]"}));
    const auto all = resolveSeries(*store, {});
    ASSERT_TRUE(all);
    EXPECT_EQ(all.value().size(), 3U);
    for (const char* unknown : {"disk", "cpu.busy", "network.receive_bytes_per_second[eth1]"}) {
        const auto r = resolveSeries(*store, {"cpu.busy_percent", unknown});
        ASSERT_FALSE(r) << unknown;
        EXPECT_EQ(r.message(), std::string("no series named ") + unknown);
    }
}

TEST_F(Tiers, TheBusiestProcessesOfEachMinute) {
    open();
    // Two steps of one minute: pid 2 busier on average, pid 3 with the highest peak.
    for (int i = 0; i < 2; ++i) {
        stepAt(kT0 + 2 * i, {},
               {{1, "idle", 0, 100}, {2, "busy", i == 0 ? 40.0 : 20.0, 200}, {3, "big", 10, i == 0 ? 900U : 100U}});
    }
    stepAt(kT0 + 60, {}, {});
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) flush();
        const auto minutes = queryProcesses(*store, kT0, kT0 + 60);
        ASSERT_TRUE(minutes);
        ASSERT_EQ(minutes.value().size(), 1U);
        const ProcessMinute& m = minutes.value()[0];
        EXPECT_EQ(m.minute, kT0);
        ASSERT_EQ(m.byCpu.size(), 3U);
        EXPECT_EQ(m.byCpu[0].pid, 2U);
        EXPECT_EQ(m.byCpu[0].cpuPercent, 30);
        EXPECT_EQ(m.byCpu[1].pid, 3U);
        ASSERT_EQ(m.byMemory.size(), 3U);
        EXPECT_EQ(m.byMemory[0].name, "big");
        EXPECT_EQ(m.byMemory[0].memoryBytes, 900U);
    }
}

// Twelve processes: each list takes ten. "spinner" (the busiest, little
// memory) is by CPU only, "cache" (the largest, idle) by memory only; pid 1
// is in neither, and pids 1 to 3 share the name "worker".
std::vector<ProcessSample> twelveProcesses() {
    std::vector<ProcessSample> out;
    for (std::uint32_t pid = 1; pid <= 10; ++pid) {
        out.push_back({pid, pid <= 3 ? "worker" : "proc-" + std::to_string(pid), pid + 0.25,
                       std::uint64_t{4096} * 1000 * pid + pid});
    }
    out.push_back({11, "cache", 0, 5'000'000'000});
    out.push_back({12, "spinner", 150.5, 4096});
    return out;
}

// A minute's two lists read back as they were made (from memory before the
// flush, from the file after it and after a reopen), and the process_minutes
// view shows a sqlite3 query the same rows; a minute of three processes has
// three in each list.
TEST_F(Tiers, ProcessListsReadBackExactlyThroughTheStoreAndTheView) {
    open();
    stepAt(kT0, {}, twelveProcesses());
    stepAt(kT0 + 60, {}, {{7, "worker", 2.5, 100}, {8, "b", 0, 300}, {9, "c", 1, 200}});
    stepAt(kT0 + 120, {}, {});
    const std::vector<std::string> made = storeLines(*store, kT0, kT0 + 60);
    ASSERT_EQ(made.size(), 26U) << ::testing::PrintToString(made);
    const std::string t = std::to_string(kT0), u = std::to_string(kT0 + 60);
    EXPECT_EQ(made[0], t + " 0 0 12 spinner 150.50 4096");
    EXPECT_EQ(made[1], t + " 0 1 10 proc-10 10.25 40960010");
    EXPECT_EQ(made[9], t + " 0 9 2 worker 2.25 8192002");
    EXPECT_EQ(made[10], t + " 1 0 11 cache 0.00 5000000000");
    EXPECT_EQ(made[19], t + " 1 9 2 worker 2.25 8192002");
    EXPECT_EQ(made[20], u + " 0 0 7 worker 2.50 100");
    EXPECT_EQ(made[23], u + " 1 0 8 b 0.00 300");
    flush();
    EXPECT_EQ(storeLines(*store, kT0, kT0 + 60), made);
    open();
    EXPECT_EQ(storeLines(*store, kT0, kT0 + 60), made);
    EXPECT_EQ(storeLines(*store, kT0 + 60, kT0 + 60), std::vector<std::string>(made.begin() + 20, made.end()));
    store.reset();
    const std::string path = (dir / "readings.db").string();
    EXPECT_EQ(viewLines(path), made);
    EXPECT_EQ(textRows(path, "SELECT count(*) FROM process_ranks"), (std::vector<std::string>{"13"}));
    EXPECT_EQ(textRows(path, "SELECT count(*) FROM process_names WHERE name = 'worker'"),
              (std::vector<std::string>{"1"}));
}

// A minute whose lists differ in length, as a moved file may hold one: the
// shorter list's side of a rank is NULL. The store and the view read both
// lists as they are, and the daily sweep of names keeps a name either side
// still uses and drops the one no side does.
TEST_F(Tiers, AListShorterThanTheOtherReadsBackAndKeepsItsNames) {
    open();
    store.reset();
    const std::string path = (dir / "readings.db").string();
    const std::string key = std::to_string(kT0 * 16);
    {
        sql::OpenResult db = sql::open(path, sql::OpenMode::ReadWriteCreate);
        ASSERT_TRUE(db.status) << db.status.message();
        const std::string rows =
            "INSERT INTO process_names(id, name) VALUES (1, 'by-cpu'), (2, 'by-memory'), (3, 'both'), (4, 'unused');"
            "INSERT INTO process_ranks VALUES (" +
            key + ", 10, 1, 5000, 100, 20, 2, 1, 9000), (" + key + " + 1, 11, 3, 4000, 50, 21, 3, 0, 8000), (" + key +
            " + 2, NULL, NULL, NULL, NULL, 22, 2, 0, 7000), (" + key + " + 3, NULL, NULL, NULL, NULL, 23, 3, 0, 6000);";
        const Status made = sql::exec(db.db, rows.c_str());
        ASSERT_TRUE(made) << made.message();
        const Status swept = sweepProcessNames(db.db);
        ASSERT_TRUE(swept) << swept.message();
    }
    EXPECT_EQ(textRows(path, "SELECT name FROM process_names ORDER BY name"),
              (std::vector<std::string>{"both", "by-cpu", "by-memory"}));
    const std::string t = std::to_string(kT0);
    const std::vector<std::string> expected{
        t + " 0 0 10 by-cpu 50.00 100", t + " 0 1 11 both 40.00 50",       t + " 1 0 20 by-memory 0.01 9000",
        t + " 1 1 21 both 0.00 8000",   t + " 1 2 22 by-memory 0.00 7000", t + " 1 3 23 both 0.00 6000",
    };
    EXPECT_EQ(viewLines(path), expected);
    open();
    EXPECT_EQ(storeLines(*store, kT0 - 60, kT0 + 60), expected);
}

// The lists' retention and their part's size limit take a minute's lists
// whole: every rank of both lists goes with its minute, the newest stay.
TEST_F(Tiers, ProcessListsLeaveAWholeMinuteAtATime) {
    struct Case {
        const char* name;
        std::int64_t keepSeconds;
        std::optional<std::uint64_t> maxBytes;
        std::vector<std::int64_t> kept; // minutes after kT0
    };
    const std::vector<Case> cases{
        {"older than the retention", 300, std::nullopt, {300, 360, 420, 480, 540}},
        {"over the part's limit", 90 * kDay, 1000, {480, 540}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        StoreSettings s = settings();
        s.keepSeconds[kProcessPart] = c.keepSeconds;
        s.partMaxBytes[kProcessPart] = c.maxBytes;
        open(s);
        for (std::int64_t t = kT0; t <= kT0 + 600; t += 60) stepAt(t, {}, twelveProcesses());
        now = static_cast<double>(kT0 + 630);
        flush(); // the limits apply before a flush's rows are written: at the next
        flush();
        std::vector<std::string> expected;
        for (const std::int64_t m : c.kept) expected.push_back(std::to_string(kT0 + m) + " 10");
        EXPECT_EQ(textRows(s.path, "SELECT (key / 16) || ' ' || count(*) FROM process_ranks GROUP BY key / 16"),
                  expected);
        const auto minutes = queryProcesses(*store, kT0, kT0 + 600);
        ASSERT_TRUE(minutes);
        ASSERT_EQ(minutes.value().size(), c.kept.size());
        for (const ProcessMinute& m : minutes.value()) {
            EXPECT_EQ(m.byCpu.size(), 10U) << m.minute;
            EXPECT_EQ(m.byMemory.size(), 10U) << m.minute;
        }
    }
}

TEST_F(Tiers, ASeriesOrAProcessKeepsItsOwnPointsWhereverItComesInTheStep) {
    open();
    // Three steps of one minute: the series and the processes change places,
    // one goes missing, one comes in between, and pid 7 goes to another program.
    const std::vector<std::vector<SeriesValue>> values{
        {{"cpu.busy_percent", 10}, {"memory.used_bytes", 100}},
        {{"memory.used_bytes", 200}, {"processes.count", 5}, {"cpu.busy_percent", 20}},
        {{"cpu.busy_percent", 30}},
    };
    const std::vector<std::vector<ProcessSample>> tables{
        {{7, "seven", 10, 100}, {8, "eight", 20, 200}},
        {{8, "eight", 40, 300}, {7, "seven", 10, 100}},
        {{9, "nine", 1, 50}, {8, "eight", 3, 100}, {7, "other", 60, 700}},
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        stepAt(kT0 + 2 * static_cast<std::int64_t>(i), values[i], tables[i]);
    }
    stepAt(kT0 + 60, {}, {});

    const RangeAnswer r = range(kT0, kT0 + 4, 1000, {"cpu.busy_percent", "memory.used_bytes", "processes.count"});
    ASSERT_EQ(r.series.size(), 3U);
    EXPECT_EQ(r.series[0].avg, (Column{10, 20, 30}));
    EXPECT_EQ(r.series[1].avg, (Column{100, 200, std::nullopt}));
    EXPECT_EQ(r.series[2].avg, (Column{std::nullopt, 5, std::nullopt}));

    const auto minutes = queryProcesses(*store, kT0, kT0);
    ASSERT_TRUE(minutes);
    ASSERT_EQ(minutes.value().size(), 1U);
    const ProcessMinute& m = minutes.value()[0];
    // CPU averaged over the minute's three steps; "other" counts from its own step only.
    auto rows = [](const std::vector<ProcessRow>& list) {
        std::vector<std::tuple<std::uint32_t, std::string, double, std::uint64_t>> out;
        for (const ProcessRow& p : list) out.emplace_back(p.pid, p.name, p.cpuPercent, p.memoryBytes);
        return out;
    };
    using Row = std::tuple<std::uint32_t, std::string, double, std::uint64_t>;
    EXPECT_EQ(rows(m.byCpu), (std::vector<Row>{{8, "eight", 21, 300}, {7, "other", 20, 700}, {9, "nine", 0.33, 50}}));
    EXPECT_EQ(rows(m.byMemory),
              (std::vector<Row>{{7, "other", 20, 700}, {8, "eight", 21, 300}, {9, "nine", 0.33, 50}}));
}

// ---- size -----------------------------------------------------------------------

std::uint64_t fileBytes(const fs::path& path) {
    std::uint64_t bytes = 0;
    for (const char* suffix : {"", "-wal"}) {
        std::error_code ec;
        const auto size = fs::file_size(path.string() + suffix, ec);
        if (!ec) bytes += size;
    }
    return bytes;
}

TEST_F(Tiers, TheFileStaysWithinItsLimitWhileFilledAtAcceleratedTime) {
    StoreSettings s = settings();
    s.maxBytes = 2 * kMiB;
    open(s);
    std::mt19937 noise(7);
    std::uniform_int_distribution<int> value(0, 10000);
    std::uint64_t largest = 0;
    // A day of steps of 40 noisy series (about 2 bytes a value: several times the limit).
    const std::int64_t end = kT0 + kDay;
    for (std::int64_t t = kT0; t < end; t += 2) {
        now = static_cast<double>(t);
        std::vector<SeriesValue> values;
        for (int i = 0; i < 40; ++i)
            values.push_back({"core.busy_percent[" + std::to_string(i) + "]", value(noise) / 100.0});
        step(std::move(values));
        if ((t - kT0) % 600 == 598) {
            flush();
            largest = std::max(largest, fileBytes(s.path));
        }
    }
    EXPECT_LE(largest, s.maxBytes);
    EXPECT_GT(largest, s.maxBytes / 2); // the limit was what held it
    EXPECT_GT(store->counters.dropped[kStepTier].load(), 0U);
    // The newest steps are there, the first ones gone.
    const RangeAnswer last = range(end - 20, end - 2, 1000, {"core.busy_percent[0]"});
    for (const auto& v : last.series.at(0).avg) EXPECT_TRUE(v.has_value());
    const RangeAnswer first = range(kT0, kT0 + 20, 1000, {"core.busy_percent[0]"});
    for (const auto& v : first.series.at(0).avg) EXPECT_FALSE(v.has_value());
}

TEST_F(Tiers, EachTierKeepsItsTime) {
    StoreSettings s = settings();
    s.keepSeconds = {600, 3 * 3600, 730 * kDay, 90 * kDay};
    open(s);
    for (std::int64_t t = kT0; t < kT0 + 4 * 3600 + 120; t += 2) {
        now = static_cast<double>(t);
        step({{"cpu.busy_percent", 1}});
        if ((t - kT0) % 600 == 598) flush();
    }
    flush();
    const std::int64_t last = kT0 + 4 * 3600 + 118; // the last step's time
    sql::OpenResult db = sql::open(s.path, sql::OpenMode::ReadOnly);
    ASSERT_TRUE(db.status);
    auto q = sql::prepare(db.db, "SELECT min(start), min(start + count * step) FROM blocks WHERE tier = 0");
    ASSERT_TRUE(q);
    ASSERT_TRUE(q.value().step());
    // Whole blocks go: the oldest kept block ends within the tier's time, and
    // the first hours are gone.
    EXPECT_GT(q.value().columnInt(1), last - s.keepSeconds[kStepTier]);
    EXPECT_GE(q.value().columnInt(0), kT0 + 3 * 3600);
    EXPECT_GT(store->counters.dropped[kStepTier].load(), 0U);
}

// ---- damaged files and unwritable places ------------------------------------------

void overwrite(const fs::path& path, std::streamoff at, std::size_t count) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    const std::string junk(count, '\xA5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

void setUserVersion(const std::string& path, int version) {
    sql::OpenResult db = sql::open(path, sql::OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db.status);
    const std::string text = "PRAGMA user_version = " + std::to_string(version);
    ASSERT_TRUE(sql::exec(db.db, text.c_str()));
}

std::vector<fs::path> asideFiles(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().find(".bad-") != std::string::npos) out.push_back(e.path());
    }
    return out;
}

TEST_F(Tiers, ABadFileIsMovedAsideAndANewStoreStarts) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
        const char* why;
    };
    const std::vector<Case> cases{
        {"header overwritten", [](const std::string& p) { overwrite(p, 0, 100); }, "not a database"},
        {"a table's pages overwritten", [](const std::string& p) { overwrite(p, 4096, 3 * 4096); }, ""},
        {"newer schema", [](const std::string& p) { setUserVersion(p, 99); }, "newer store version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        open();
        for (std::int64_t t = kT0; t < kT0 + 600; t += 2) {
            now = static_cast<double>(t);
            step({{"cpu.busy_percent", 1}, {"memory.used_bytes", 2}});
        }
        flush();
        store.reset();
        const std::string path = (dir / "readings.db").string();
        c.damage(path);

        open();
        ASSERT_EQ(log.size(), 1U);
        EXPECT_NE(log[0].find("moved to"), std::string::npos) << log[0];
        EXPECT_NE(log[0].find(c.why), std::string::npos) << log[0];
        const auto aside = asideFiles(dir);
        ASSERT_GE(aside.size(), 1U);
        // Never deleted: the bytes moved aside are the damaged file's.
        EXPECT_GT(fs::file_size(aside[0]), 0U);
        // A new store: empty, and it takes readings.
        EXPECT_TRUE(resolveSeries(*store, {}).value().empty());
        now = kT0 + 700;
        step({{"cpu.busy_percent", 4}});
        flush();
        open();
        EXPECT_EQ(range(kT0 + 700, kT0 + 700, 10, {"cpu.busy_percent"}).series.at(0).avg, (Column{4}));
    }
}

// The first files kept the blocks in a table ordered by its key; the next open
// moves them to the rowid table, also when an earlier open stopped half way.
TEST_F(Tiers, BlocksOfTheFirstFilesMoveToTheRowidTableAtTheNextOpen) {
    constexpr const char* kOldTable =
        "CREATE TABLE blocks(tier INTEGER NOT NULL, series INTEGER NOT NULL, start INTEGER NOT NULL, "
        "step INTEGER NOT NULL, count INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(tier, series, start)) "
        "WITHOUT ROWID; CREATE INDEX blocks_by_age ON blocks(tier, start);";
    constexpr const char* kNewTable =
        "CREATE TABLE blocks(tier INTEGER NOT NULL, series INTEGER NOT NULL, start INTEGER NOT NULL, "
        "step INTEGER NOT NULL, count INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(tier, series, start));";
    struct Case {
        const char* name;
        std::string after; // run on the first files' layout
    };
    const std::vector<Case> cases{
        {"not begun", ""},
        {"stopped half way",
         std::string("ALTER TABLE blocks RENAME TO blocks_old;") + kNewTable +
             "INSERT INTO blocks SELECT * FROM blocks_old ORDER BY tier, start, series LIMIT 1500;"
             "DELETE FROM blocks_old WHERE (tier, series, start) IN (SELECT tier, series, start FROM blocks);"},
    };
    // Every block row of a file once the store has opened it, in key order, as text.
    auto blockRowsAfterOpen = [this](const std::string& name) {
        open(settings(name));
        store.reset();
        return textRows((dir / name).string(),
                        "SELECT tier || ' ' || series || ' ' || start || ' ' || step || ' ' || count || ' ' || "
                        "hex(data) FROM blocks ORDER BY tier, series, start");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        open();
        fillTwoHours(*this, now, [this](auto v) { step(std::move(v)); });
        now = kT0 + 7200 + 61;
        step({{"cpu.busy_percent", 1}, {"memory.used_bytes", 1000000}});
        flush();
        store.reset();
        {
            sql::OpenResult db = sql::open((dir / "readings.db").string(), sql::OpenMode::ReadWriteCreate);
            ASSERT_TRUE(db.status) << db.status.message();
            // More rows than one transaction of the move takes; a copy as it is (what
            // the store makes of it is the standard); then the first files' layout.
            const std::string text =
                std::string("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2499) "
                            "INSERT INTO blocks SELECT 0, 99, ") +
                std::to_string(kT0) + " + 3600 * i, 2, 1, randomblob(1 + i % 50) FROM n;" + "VACUUM INTO '" +
                (dir / "control.db").string() + "';" +
                "BEGIN; ALTER TABLE blocks RENAME TO blocks_new; DROP INDEX blocks_by_age;" + kOldTable +
                "INSERT INTO blocks SELECT * FROM blocks_new; DROP TABLE blocks_new;" + c.after + "COMMIT;";
            const Status made = sql::exec(db.db, text.c_str());
            ASSERT_TRUE(made) << made.message();
        }
        const std::vector<std::string> expected = blockRowsAfterOpen("control.db");
        ASSERT_GT(expected.size(), 2500U);
        const std::vector<std::string> moved = blockRowsAfterOpen("readings.db");
        EXPECT_TRUE(moved == expected) << moved.size() << " rows, expected " << expected.size();
        EXPECT_TRUE(log.empty()) << log.front();
        {
            sql::OpenResult db = sql::open((dir / "readings.db").string(), sql::OpenMode::ReadOnly);
            ASSERT_TRUE(db.status) << db.status.message();
            EXPECT_EQ(sql::queryInt(db.db, "SELECT count(*) FROM sqlite_schema WHERE name = 'blocks_old' OR "
                                           "(name = 'blocks' AND sql LIKE '%WITHOUT ROWID%')")
                          .value(),
                      0);
            EXPECT_EQ(sql::queryInt(db.db, "SELECT count(*) FROM sqlite_schema WHERE name = 'blocks_by_age' AND "
                                           "tbl_name = 'blocks'")
                          .value(),
                      1);
        }
        // The store goes on with them: read back, and written to.
        open();
        EXPECT_EQ(range(kT0 + 100, kT0 + 104, 1000, {"cpu.busy_percent"}).series.at(0).avg,
                  (Column{40.25, 42.25, 44.25}));
        EXPECT_EQ(range(kT0, kT0 + 7199, 2, {"cpu.busy_percent"}).series.at(0).avg, (Column{29.25, 29.25}));
        now = kT0 + 7300;
        step({{"cpu.busy_percent", 9}});
        flush();
        open();
        EXPECT_EQ(range(kT0 + 7300, kT0 + 7300, 10, {"cpu.busy_percent"}).series.at(0).avg, (Column{9}));
    }
}

// The first files kept each process row's name and a floating-point share in
// process_minutes, version 2 a row per process in process_entries; the next
// open moves them to a row per rank of both lists (also when an earlier open
// stopped half way), and the lists read as they did, through the store and
// through the process_minutes view.
TEST_F(Tiers, ProcessListsOfEarlierFilesMoveToRankRowsAtTheNextOpen) {
    constexpr const char* kFirstLayout =
        "DROP VIEW process_minutes; DROP TABLE process_ranks; DROP TABLE process_names;"
        "CREATE TABLE process_minutes(minute INTEGER NOT NULL, list INTEGER NOT NULL, rank INTEGER NOT NULL, "
        "pid INTEGER NOT NULL, name TEXT NOT NULL, cpu_percent REAL NOT NULL, memory_bytes INTEGER NOT NULL, "
        "PRIMARY KEY(minute, list, rank)) WITHOUT ROWID;";
    // Over one transaction's worth of rows: 1,300 minutes of two lists of ten,
    // seven names, shares with two decimals, one above 100 % (many cores),
    // memory in whole pages and one not, one over 4 GiB; the second minute's
    // list by CPU three long, the third's by memory six.
    const std::string rows = std::string(
                                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 25999) "
                                 "INSERT INTO process_minutes SELECT ") +
                             std::to_string(kT0) +
                             " + 60 * (i / 20), (i / 10) % 2, i % 10, 100 + i % 97, 'proc-' || (i % 7), "
                             "(i % 10007) / 100.0 + (i = 5) * 1000, 4096 * (i % 5000) + (i = 17) * 3 + "
                             "(i = 18) * 5000000000 FROM n;"
                             "DELETE FROM process_minutes WHERE (minute = " +
                             std::to_string(kT0 + 60) +
                             " AND list = 0 AND rank >= 3) OR (minute = " + std::to_string(kT0 + 120) +
                             " AND list = 1 AND rank >= 6);";
    // Version 2's tables, as its hostpulse made them from the first files' rows.
    const std::string kRowTables =
        "ALTER TABLE process_minutes RENAME TO process_minutes_old;"
        "CREATE TABLE process_names(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
        "CREATE TABLE process_entries(minute INTEGER NOT NULL, list INTEGER NOT NULL, rank INTEGER NOT NULL, "
        "pid INTEGER NOT NULL, name_id INTEGER NOT NULL, cpu_hundredths INTEGER NOT NULL, "
        "memory_bytes INTEGER NOT NULL, PRIMARY KEY(minute, list, rank)) WITHOUT ROWID;"
        "CREATE VIEW process_minutes(minute, list, rank, pid, name, cpu_percent, memory_bytes) AS "
        "SELECT e.minute, e.list, e.rank, e.pid, n.name, e.cpu_hundredths / 100.0, e.memory_bytes "
        "FROM process_entries e JOIN process_names n ON n.id = e.name_id;";
    const std::string kSomeMoved = "INSERT INTO process_names(name) VALUES ('proc-3');"
                                   "INSERT INTO process_entries SELECT minute, list, rank, pid, 1, "
                                   "round(cpu_percent * 100), memory_bytes "
                                   "FROM process_minutes_old WHERE name = 'proc-3' AND minute < " +
                                   std::to_string(kT0 + 6000) +
                                   ";"
                                   "DELETE FROM process_minutes_old WHERE name = 'proc-3' AND minute < " +
                                   std::to_string(kT0 + 6000) + "; PRAGMA user_version = 2;";
    const std::string kAllMoved = "INSERT INTO process_names(name) SELECT DISTINCT name FROM process_minutes_old;"
                                  "INSERT INTO process_entries SELECT o.minute, o.list, o.rank, o.pid, n.id, "
                                  "round(o.cpu_percent * 100), o.memory_bytes "
                                  "FROM process_minutes_old o JOIN process_names n ON n.name = o.name;"
                                  "DROP TABLE process_minutes_old; PRAGMA user_version = 2;";
    // Version 3's tables, as this hostpulse makes them from version 2's rows,
    // and the first hundred minutes moved.
    const std::string kSetAside =
        "DROP VIEW process_minutes; ALTER TABLE process_entries RENAME TO process_entries_old;"
        "CREATE TABLE process_ranks(key INTEGER PRIMARY KEY, cpu_pid INTEGER, cpu_name_id INTEGER, "
        "cpu_hundredths INTEGER, cpu_memory_bytes INTEGER, memory_pid INTEGER, memory_name_id INTEGER, "
        "memory_cpu_hundredths INTEGER, memory_memory_bytes INTEGER);"
        "CREATE VIEW process_minutes(minute, list, rank, pid, name, cpu_percent, memory_bytes) AS "
        "SELECT r.key / 16, 0, r.key % 16, r.cpu_pid, n.name, r.cpu_hundredths / 100.0, r.cpu_memory_bytes "
        "FROM process_ranks r JOIN process_names n ON n.id = r.cpu_name_id UNION ALL "
        "SELECT r.key / 16, 1, r.key % 16, r.memory_pid, n.name, r.memory_cpu_hundredths / 100.0, "
        "r.memory_memory_bytes FROM process_ranks r JOIN process_names n ON n.id = r.memory_name_id;"
        "PRAGMA user_version = 3;";
    const std::string kSomeRanks =
        "INSERT INTO process_ranks SELECT minute * 16 + rank, "
        "max(CASE list WHEN 0 THEN pid END), max(CASE list WHEN 0 THEN name_id END), "
        "max(CASE list WHEN 0 THEN cpu_hundredths END), max(CASE list WHEN 0 THEN memory_bytes END), "
        "max(CASE list WHEN 1 THEN pid END), max(CASE list WHEN 1 THEN name_id END), "
        "max(CASE list WHEN 1 THEN cpu_hundredths END), max(CASE list WHEN 1 THEN memory_bytes END) "
        "FROM process_entries_old WHERE minute < " +
        std::to_string(kT0 + 6000) + " GROUP BY minute, rank; DELETE FROM process_entries_old WHERE minute < " +
        std::to_string(kT0 + 6000) + ";";
    struct Case {
        const char* name;
        std::string after; // run on the first files' layout
    };
    const std::vector<Case> cases{
        {"version 1", ""},
        {"version 1, stopped half way to version 2", kRowTables + kSomeMoved},
        {"version 2", kRowTables + kAllMoved},
        {"version 2, stopped after its rows were set aside", kRowTables + kAllMoved + kSetAside},
        {"version 2, stopped half way to version 3", kRowTables + kAllMoved + kSetAside + kSomeRanks},
    };
    const std::string path = (dir / "readings.db").string();
    auto listed = [&path] { return viewLines(path); };
    auto read = [this] { return storeLines(*store, kT0, kT0 + 60 * 1300); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        open();
        store.reset();
        std::vector<std::string> expected;
        {
            sql::OpenResult db = sql::open(path, sql::OpenMode::ReadWriteCreate);
            ASSERT_TRUE(db.status) << db.status.message();
            const std::string text = std::string("BEGIN;") + kFirstLayout + rows + "PRAGMA user_version = 1; COMMIT;";
            const Status made = sql::exec(db.db, text.c_str());
            ASSERT_TRUE(made) << made.message();
            db.db.close();
            expected = listed();
            db = sql::open(path, sql::OpenMode::ReadWriteCreate);
            ASSERT_TRUE(db.status) << db.status.message();
            const std::string after = "BEGIN;" + c.after + "COMMIT;";
            const Status stopped = sql::exec(db.db, after.c_str());
            ASSERT_TRUE(stopped) << stopped.message();
        }
        ASSERT_EQ(expected.size(), 26000U - 7 - 4);
        open();
        EXPECT_TRUE(log.empty()) << log.front();
        EXPECT_TRUE(read() == expected) << read().size() << " rows, expected " << expected.size();
        store.reset();
        EXPECT_TRUE(listed() == expected) << listed().size() << " rows, expected " << expected.size();
        {
            sql::OpenResult db = sql::open(path, sql::OpenMode::ReadOnly);
            ASSERT_TRUE(db.status) << db.status.message();
            EXPECT_EQ(sql::queryInt(db.db, "PRAGMA user_version").value(), 3);
            EXPECT_EQ(sql::queryInt(db.db, "SELECT count(*) FROM sqlite_schema WHERE name IN ('process_minutes_old', "
                                           "'process_entries_old', 'process_entries')")
                          .value(),
                      0);
            EXPECT_EQ(sql::queryInt(db.db, "SELECT count(*) FROM process_ranks").value(), 1300 * 10);
            EXPECT_EQ(sql::queryInt(db.db, "SELECT count(*) FROM process_names").value(), 7);
        }
        // The route's lists read them back, and new minutes join them.
        open();
        const auto minute = queryProcesses(*store, kT0, kT0);
        ASSERT_TRUE(minute);
        ASSERT_EQ(minute.value().size(), 1U);
        ASSERT_EQ(minute.value()[0].byCpu.size(), 10U);
        EXPECT_EQ(minute.value()[0].byCpu[5].cpuPercent, 1000.05);
        EXPECT_EQ(minute.value()[0].byCpu[5].name, "proc-5");
        EXPECT_EQ(minute.value()[0].byMemory[9].memoryBytes, 4096U * 19);
        stepAt(kT0 + 90000, {}, {{7, "proc-3", 12.5, 1}});
        stepAt(kT0 + 90060, {}, {});
        now = kT0 + 90060;
        flush();
        open();
        const auto added = queryProcesses(*store, kT0 + 90000, kT0 + 90000);
        ASSERT_TRUE(added);
        ASSERT_EQ(added.value().size(), 1U);
        EXPECT_EQ(added.value()[0].byCpu.at(0).name, "proc-3");
        EXPECT_EQ(added.value()[0].byCpu.at(0).cpuPercent, 12.5);
    }
}

// A name no process row refers to any longer leaves the file within a day of
// its last row's going; a name still in use stays.
TEST_F(Tiers, ProcessNamesGoWithTheirLastRows) {
    StoreSettings s = settings();
    s.keepSeconds[kProcessPart] = 3600;
    open(s);
    const std::string path = s.path;
    auto names = [&path] { return textRows(path, "SELECT name FROM process_names ORDER BY name"); };
    stepAt(kT0, {}, {{1, "once", 5, 1}, {2, "always", 1, 2}});
    for (std::int64_t t = kT0 + 60; t <= kT0 + 2 * kDay; t += 3600) {
        stepAt(t, {}, {{2, "always", 1, 2}});
        now = static_cast<double>(t);
        flush();
        if (t <= kT0 + 7200) {
            EXPECT_EQ(names(), (std::vector<std::string>{"always", "once"})) << t - kT0;
        }
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"always"}));
}

TEST_F(Tiers, AnUnwritablePlaceKeepsReadingsInMemoryAndWritingResumes) {
    open(settings("later/readings.db")); // the folder is not there yet
    ASSERT_EQ(log.size(), 1U);
    EXPECT_NE(log[0].find("not written for now"), std::string::npos) << log[0];
    for (std::int64_t t = kT0; t < kT0 + 130; t += 2) {
        now = static_cast<double>(t);
        step({{"cpu.busy_percent", 3}});
        if ((t - kT0) % 30 == 28) {
            EXPECT_FALSE(flushStore(*store));
        }
    }
    EXPECT_EQ(log.size(), 1U); // one line for the start and all the failed flushes
    EXPECT_GT(store->counters.writeFailures.load(), 2U);
    EXPECT_EQ(range(kT0, kT0 + 4, 1000, {"cpu.busy_percent"}).series.at(0).avg, (Column{3, 3, 3}));

    fs::create_directories(dir / "later");
    flush();
    EXPECT_NE(log.back().find("written again"), std::string::npos) << log.back();
    open(settings("later/readings.db"));
    const RangeAnswer a = range(kT0, kT0 + 128, 1000, {"cpu.busy_percent"});
    for (const auto& v : a.series.at(0).avg) EXPECT_EQ(v, 3.0);
    const RangeAnswer m = range(kT0, kT0 + 119, 2, {"cpu.busy_percent"});
    EXPECT_EQ(m.tier, kMinuteTier);
    EXPECT_EQ(m.series.at(0).avg, (Column{3, 3}));
}

} // namespace
} // namespace hostpulse::archive
