#pragma once
// The store of readings: every series in three tiers (the collector's step,
// one-minute and one-hour points with min, average and max), the busiest
// processes of every minute and the alerts' events, in one SQLite file.
// recordStep works in memory on the collector's thread; flushStore writes
// what changed in one transaction on a lane of its own.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/codec.hpp"
#include "archive/sqlite.hpp"
#include "base/result.hpp"
#include "base/series.hpp"

namespace hostpulse::archive {

enum Tier : int { kStepTier = 0, kMinuteTier = 1, kHourTier = 2 };
inline constexpr int kTiers = 3;
// Retention and size limits are kept per tier and, last, for the process lists and events.
inline constexpr int kProcessPart = 3;
inline constexpr int kParts = 4;

inline constexpr std::uint64_t kMiB = std::uint64_t{1024} * 1024;
inline constexpr std::int64_t kDay = 86400;

struct StoreSettings {
    std::string path = "readings.db";
    std::uint64_t maxBytes = 256 * kMiB; // the file and its write-ahead log together
    // How long each part keeps its points: step, minute, hour tier, process lists (and events).
    std::array<std::int64_t, kParts> keepSeconds{14 * kDay, 90 * kDay, 730 * kDay, 90 * kDay};
    // A part's own size limit (none: only maxBytes applies).
    std::array<std::optional<std::uint64_t>, kParts> partMaxBytes{};
    // What waits in memory while the file cannot be written, at most.
    std::size_t memoryBytes = 16 * kMiB;
    // How often the process flushes the store (app/ runs the timer).
    std::int64_t flushSeconds = 30;
    // The collector's step: the step tier's spacing before the first step is seen.
    std::int64_t stepSeconds = 2;
    // Unix seconds now (the routes' default end); tests move their own.
    std::function<double()> now;
    std::function<void(std::string_view)> log;
};

// Consecutive points of one series in one tier, `step` seconds apart from `start`.
struct Block {
    std::int64_t start = 0;
    std::int64_t step = 0;
    BlockEncoder values;     // the step tier's values; the aggregate tiers' averages
    BlockEncoder mins, maxs; // the aggregate tiers only
    std::size_t written = 0; // how many of its points the file holds (its row and the recent points)
    std::size_t inRow = 0;   // how many its own row holds
    // The values appended since the last flush that wrote them (the aggregate
    // tiers: min, avg, max per point), for the next flush's recent points.
    std::vector<std::int64_t> recent;
};

// The encoded bytes a block holds in memory.
inline std::size_t blockBytes(const Block& b) {
    return b.values.bytes.size() + b.mins.bytes.size() + b.maxs.bytes.size();
}

// min/avg/max of what fell into one minute or hour so far.
struct Accumulator {
    std::optional<std::int64_t> start;
    double min = 0, max = 0, sum = 0;
    std::int64_t count = 0;
};

struct SeriesState {
    std::int64_t id = 0;
    std::string name;
    double scale = 1;
    bool saved = false; // its row is in the file
    std::array<std::optional<Block>, kTiers> open;
    Accumulator minute, hour;
};

// A block no longer appended to, waiting for the next flush.
struct ClosedBlock {
    int tier = 0;
    std::int64_t series = 0;
    Block block;
};

struct ProcessRow {
    std::uint32_t pid = 0;
    std::string name;
    double cpuPercent = 0;
    std::uint64_t memoryBytes = 0;
};

// The busiest processes of one minute: by average CPU, by peak memory.
struct ProcessMinute {
    std::int64_t minute = 0;
    std::vector<ProcessRow> byCpu, byMemory;
};

struct ProcessTally {
    std::uint32_t pid = 0;
    std::string name;
    double cpuSum = 0;
    std::uint64_t peakMemory = 0;
};

struct StoredEvent {
    double time = 0;
    std::string kind;
    std::string body; // JSON
};

// What /metrics shows.
struct StoreCounters {
    std::atomic<std::uint64_t> sizeBytes{0};
    std::array<std::atomic<std::uint64_t>, kTiers> written{};
    std::array<std::atomic<std::uint64_t>, kTiers> dropped{};
    std::atomic<std::uint64_t> writeFailures{0};
    // True from a failed write (or open) until a write succeeds again.
    std::atomic<bool> failing{false};
};

struct Store {
    StoreSettings settings;
    StoreCounters counters;

    // The flush lane's connection (none while the file cannot be opened).
    sql::Database writer;
    std::optional<std::string> writeFailure; // logged once per text
    // The routes' connection, a WAL reader of its own.
    std::mutex readerLock;
    sql::Database reader;

    // What recordStep builds and the flush takes, behind lock.
    std::mutex lock;
    std::vector<SeriesState> series;
    std::unordered_map<std::string, std::size_t> seriesByName;
    // The series of each position of the last step's values: the collector
    // sends them in the same order every step, so a name is looked up only
    // when it is not the one at its place last time.
    std::vector<std::size_t> seriesAt;
    std::int64_t nextSeriesId = 1;
    std::vector<ClosedBlock> closed;
    std::size_t closedBytes = 0;
    std::optional<std::int64_t> processMinute;
    std::int64_t processSteps = 0;
    // The minute's tally of each pid, in the order first seen; the tally
    // of each position of the last step's table, as seriesAt.
    std::vector<ProcessTally> processTallies;
    std::unordered_map<std::uint32_t, std::size_t> processTallyOf;
    std::vector<std::size_t> processTallyAt;
    std::vector<ProcessMinute> pendingMinutes;
    std::vector<StoredEvent> pendingEvents;
    std::optional<std::int64_t> lastTime; // the last step's time
    // The minute whose start every series' minute and hour have been rolled
    // to (none: a series' hour was rebuilt since, so all must be looked at).
    std::optional<std::int64_t> rolledMinute;

    // The flush lane's own: since when, and how much, the recent_points table
    // holds (the open blocks' rows are rewritten when either grows too large).
    std::optional<std::int64_t> recentSince;
    std::uint64_t recentBytes = 0;
    // When the process names were last swept (the file's open counts as one).
    std::int64_t namesSweptAt = 0;
};

// Opens (or creates) the store at settings.path. A file SQLite cannot open as
// ours, that fails its check or is of a newer schema is renamed aside with the
// time in its name and a new one started; an unwritable place leaves the
// store in memory until a flush can open it. Never fails: each case is one
// log line.
std::unique_ptr<Store> openStore(StoreSettings settings);

// Takes one step's series (and processes) into memory. Cheap: the collector's thread.
void recordStep(Store& store, const StepSeries& step);

// Writes everything new in one transaction, applies the retention and size
// limits and checkpoints the log. On failure everything stays in memory for
// the next flush; the first failure of a kind is logged.
Status flushStore(Store& store);

// The scale a series' values are quantised by (0.01 for a percentage).
double seriesScale(std::string_view name);

// A quantised value back in its unit: q / 100 rather than q × 0.01, so that
// 2333 reads 23.33 exactly as the decimal is written.
inline double dequantise(double q, double scale) {
    return scale < 1 ? q / static_cast<double>(std::llround(1 / scale)) : q * scale;
}

// The file's size on disk now: its pages and its write-ahead log.
std::uint64_t storeFileBytes(Store& store);

// Encoded data of a block as the file holds it.
std::string blockData(int tier, const Block& block);

} // namespace hostpulse::archive
