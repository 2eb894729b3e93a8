/*
 * Answers reads of the store by merging what is still in memory with what the database file holds.
 * A range query picks a tier and a bucket width, then for each series gathers the encoded blocks,
 * decodes them and folds their points, with the minute or hour under way, into buckets. Sums stay
 * in the series' whole units until the end, when they are rounded and scaled back. Memory is read
 * under the store's lock and the file under the reader's, one after the other and never both at
 * once. Where both hold the same block or minute, memory's copy wins.
 */
#include "archive/query.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "archive/block_data.hpp"
#include "archive/process_ranks.hpp"

namespace hostpulse::archive {
namespace {

// A block still encoded, with its own copy of the bytes, so it can be decoded after the locks are
// released.
struct RawBlock {
    std::int64_t step = 0;
    std::size_t count = 0;
    std::string data;
};

// What fell into one bucket, in the series' whole units. While count is 0 the bucket has no data
// and its min and max mean nothing.
struct Bucket {
    double min = 0, max = 0, sum = 0;
    std::int64_t count = 0;
};

// Rounds down to a multiple of `unit`, before 1970 too: plain division would take -1 to 0, but
// with a unit of 60 the shift makes it -60 / 60 * 60 = -60.
std::int64_t floorTo(std::int64_t t, std::int64_t unit) { return (t >= 0 ? t : t - unit + 1) / unit * unit; }

// Seconds per point, indexed by tier. The configured step is raised to at least 1 because
// queryRange divides by it.
std::array<std::int64_t, kTiers> tierSteps(const Store& store) {
    return {std::max<std::int64_t>(store.settings.stepSeconds, 1), 60, 3600};
}

// Blocks of one series and tier overlapping [from, to]: memory's first (it
// wins over an older copy of the same block in the file), then the file's.
Status gatherBlocks(Store& store, int tier, std::int64_t series, std::int64_t from, std::int64_t to,
                    std::map<std::int64_t, RawBlock>& out) {
    // A block covers start up to, but not including, start + count * step, hence `>` against
    // `from` and `<=` against `to`. The SQL below repeats this test and must stay in line with it.
    auto overlaps = [&](const Block& b) {
        return b.start <= to && b.start + static_cast<std::int64_t>(b.values.count) * b.step > from;
    };
    {
        // Memory is read before the file, so a block that moves from one to the other in between
        // is still found; the reverse order could miss it in both.
        std::lock_guard hold(store.lock);
        for (const SeriesState& s : store.series) {
            if (s.id != series) continue;
            const auto& open = s.open[static_cast<std::size_t>(tier)];
            if (open && overlaps(*open)) out[open->start] = {open->step, open->values.count, blockData(tier, *open)};
        }
        for (const ClosedBlock& c : store.closed) {
            if (c.series == series && c.tier == tier && overlaps(c.block)) {
                out[c.block.start] = {c.block.step, c.block.values.count, blockData(tier, c.block)};
            }
        }
    }
    std::lock_guard hold(store.readerLock);
    if (!store.reader.isOpen()) return Status::ok();
    HOSTPULSE_TRY_ASSIGN(sql::Statement rows,
                         sql::prepare(store.reader, "SELECT start, step, count, data FROM blocks WHERE tier = ?1 AND "
                                                    "series = ?2 AND start <= ?3 AND start + count * step > ?4"));
    HOSTPULSE_TRY(rows.bind(1, static_cast<std::int64_t>(tier)));
    HOSTPULSE_TRY(rows.bind(2, series));
    HOSTPULSE_TRY(rows.bind(3, to));
    HOSTPULSE_TRY(rows.bind(4, from));
    for (;;) {
        HOSTPULSE_TRY_ASSIGN(const bool row, rows.step());
        if (!row) break;
        // try_emplace leaves a start already taken from memory untouched; plain assignment would
        // let the file's older copy replace it.
        out.try_emplace(rows.columnInt(0),
                        RawBlock{rows.columnInt(1), static_cast<std::size_t>(rows.columnInt(2)), rows.columnBlob(3)});
    }
    return Status::ok();
}

// The minute (or hour) under way, as its tier's point will read once it ends:
// min, average and max so far, in the series' whole units. None when nothing
// fell into it yet.
struct PartialPoint {
    std::int64_t time = 0;
    double min = 0, avg = 0, max = 0;
};

// Steps have no point under way, so that tier gives none. The accumulators are read under the
// store's lock and the result is a copy.
std::optional<PartialPoint> pointUnderWay(Store& store, std::int64_t series, int tier) {
    if (tier == kStepTier) return std::nullopt;
    std::lock_guard hold(store.lock);
    for (const SeriesState& s : store.series) {
        if (s.id != series) continue;
        const Accumulator& m = s.minute;
        const Accumulator& h = s.hour;
        const bool minute = m.start && m.count > 0;
        const bool hour = h.start && h.count > 0;
        const auto q = [&](double v) { return std::round(v / s.scale); };
        if (tier == kMinuteTier) {
            if (!minute) return std::nullopt;
            return PartialPoint{*m.start, q(m.min), q(m.sum / static_cast<double>(m.count)), q(m.max)};
        }
        // An hour point is the average of its minutes': the minute under way counts as one more.
        if (!minute && !hour) return std::nullopt;
        // Either accumulator may be empty, for instance when no minute of the hour has ended yet,
        // so the hour's start comes from the minute under way when there is one.
        PartialPoint p{floorTo(minute ? *m.start : *h.start, 3600), 0, 0, 0};
        double lo = hour ? h.min : m.min, hi = hour ? h.max : m.max, sum = hour ? h.sum : 0;
        auto count = static_cast<double>(hour ? h.count : 0);
        if (minute) {
            lo = std::min(lo, m.min);
            hi = std::max(hi, m.max);
            sum += m.sum / static_cast<double>(m.count);
            count += 1;
        }
        // With an hour sum of 30 over 2 minutes and a minute under way averaging 18, the average
        // is 48 / 3 = 16 before it is put into whole units.
        p.min = q(lo);
        p.avg = q(sum / count);
        p.max = q(hi);
        return p;
    }
    return std::nullopt;
}

std::optional<double> scaled(double value, double scale) {
    // Back to the series' own resolution (an average has more digits than it means).
    return dequantise(std::round(value), scale);
}

} // namespace

// Results follow the order of `asked`, each group's series sorted by name. A series matched twice,
// by its group and by its own name, is listed once. The first name without a match fails the whole
// call.
Result<std::vector<std::string>> resolveSeries(Store& store, const std::vector<std::string>& asked) {
    using Out = Result<std::vector<std::string>>;
    std::vector<std::string> names;
    {
        std::lock_guard hold(store.lock);
        for (const SeriesState& s : store.series) names.push_back(s.name);
    }
    std::sort(names.begin(), names.end());
    if (asked.empty()) return Out::of(names);
    std::vector<std::string> out;
    for (const std::string& a : asked) {
        bool found = false;
        for (const std::string& n : names) {
            const auto parts = splitSeriesName(n);
            if (n == a || (parts && parts->group == a)) {
                found = true;
                if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
            }
        }
        if (!found) return Out::fail("no series named " + a);
    }
    return Out::of(out);
}

Result<RangeAnswer> queryRange(Store& store, const RangeRequest& request) {
    const auto steps = tierSteps(store);
    // Both ends are included, so from 0 to 59 is 60 seconds.
    const std::int64_t span = std::max<std::int64_t>(request.to - request.from, 0) + 1;
    const auto now = static_cast<std::int64_t>(store.settings.now());
    const auto points = static_cast<std::int64_t>(std::max<std::size_t>(request.points, 1));

    RangeAnswer answer;
    answer.from = request.from;
    answer.to = request.to;
    std::int64_t width = 0, first = 0, buckets = 0;
    for (int tier = 0; tier < kTiers; ++tier) {
        const std::int64_t step = steps[static_cast<std::size_t>(tier)];
        const std::int64_t perBucket = (span + points - 1) / points;
        // The seconds each bucket must cover, rounded up to a whole number of this tier's steps,
        // so that no bucket is narrower than a point.
        width = std::max(step, (perBucket + step - 1) / step * step);
        first = floorTo(request.from, width);
        // Buckets start at multiples of the width, and moving the first one back can add a bucket
        // too many. From 55 to 154 with 10 points and a step of 1, width 10 starts at 50 and needs
        // 11 buckets; width 11 starts at 55 and needs 10.
        while ((request.to - first) / width + 1 > points) {
            width += step;
            first = floorTo(request.from, width);
        }
        buckets = (request.to - first) / width + 1;
        answer.tier = tier;
        const bool reaches = request.from >= now - store.settings.keepSeconds[static_cast<std::size_t>(tier)];
        // The last tier answers even if its retention falls short. With a 2 s step, 7200 s in 100
        // points needs 74 s buckets, no narrower than a minute, so the minute tier takes over with
        // 120 s ones.
        if (reaches && (tier + 1 == kTiers || width < steps[static_cast<std::size_t>(tier) + 1])) break;
    }
    answer.bucketSeconds = width;
    answer.aggregated = answer.tier != kStepTier || width > steps[kStepTier];
    for (std::int64_t i = 0; i < buckets; ++i) answer.times.push_back(first + i * width);

    for (const std::string& name : request.series) {
        std::int64_t id = 0;
        SeriesColumn column;
        column.name = name;
        {
            // The id and scale are copied out under the lock, which is released before
            // gatherBlocks takes it again.
            std::lock_guard hold(store.lock);
            const auto it = store.seriesByName.find(name);
            if (it == store.seriesByName.end()) return Result<RangeAnswer>::fail("no series named " + name);
            id = store.series[it->second].id;
            column.scale = store.series[it->second].scale;
        }
        std::map<std::int64_t, RawBlock> blocks;
        HOSTPULSE_TRY(gatherBlocks(store, answer.tier, id, request.from, request.to, blocks));
        std::vector<Bucket> sums(static_cast<std::size_t>(buckets));
        auto addPoint = [&](std::int64_t t, double lo, double avg, double hi) {
            // Blocks can reach past the span, and the first bucket can start before it. Dropping
            // outside points also keeps the index below within `sums`. A point counts by its
            // start, so a minute that began before `from` is left out.
            if (t < request.from || t > request.to) return;
            Bucket& b = sums[static_cast<std::size_t>((t - first) / width)];
            // The first point sets both limits; starting from the zeros would pull the minimum of
            // positive values down to 0.
            if (b.count == 0) b.min = lo, b.max = hi;
            b.min = std::min(b.min, lo);
            b.max = std::max(b.max, hi);
            // Each point weighs the same, however many readings its average was made from.
            b.sum += avg;
            ++b.count;
        };
        // What the minute (or hour) under way holds so far, so an aggregated
        // answer reaches the present (and a new store is not empty for a minute).
        const auto underWay = pointUnderWay(store, id, answer.tier);
        if (underWay) addPoint(underWay->time, underWay->min, underWay->avg, underWay->max);
        for (const auto& [start, raw] : blocks) {
            BlockPoints p;
            if (!decodeBlockData(answer.tier, raw.data, raw.count, p)) continue; // an unreadable block reads as a gap
            for (std::size_t i = 0; i < raw.count; ++i) {
                const std::int64_t t = start + static_cast<std::int64_t>(i) * raw.step;
                const auto avg = static_cast<double>(p.avg[i]);
                // Streams that are empty after decoding mean the points carry one value, which
                // then serves as min, average and max.
                addPoint(t, p.min.empty() ? avg : static_cast<double>(p.min[i]), avg,
                         p.max.empty() ? avg : static_cast<double>(p.max[i]));
            }
        }
        for (const Bucket& b : sums) {
            if (b.count == 0) {
                // An empty bucket still takes a place in all three columns, so index i keeps
                // matching times[i].
                column.avg.emplace_back();
                column.min.emplace_back();
                column.max.emplace_back();
                continue;
            }
            // Units 12 and 13 average 12.5, which rounds to 13 before scaling.
            column.avg.push_back(scaled(b.sum / static_cast<double>(b.count), column.scale));
            column.min.push_back(scaled(b.min, column.scale));
            column.max.push_back(scaled(b.max, column.scale));
        }
        answer.series.push_back(std::move(column));
    }
    return Result<RangeAnswer>::of(std::move(answer));
}

Result<std::vector<ProcessMinute>> queryProcesses(Store& store, std::int64_t from, std::int64_t to) {
    using Out = Result<std::vector<ProcessMinute>>;
    std::map<std::int64_t, ProcessMinute> minutes;
    {
        std::lock_guard hold(store.lock);
        for (const ProcessMinute& m : store.pendingMinutes) {
            if (m.minute >= from && m.minute <= to) minutes[m.minute] = m;
        }
    }
    std::lock_guard hold(store.readerLock);
    if (store.reader.isOpen()) {
        // A minute's rows are one key range: rank by rank, the process of each list beside the other's.
        auto rows = sql::prepare(store.reader, "SELECT r.key, r.cpu_pid, c.name, r.cpu_hundredths, r.cpu_memory_bytes, "
                                               "r.memory_pid, m.name, r.memory_cpu_hundredths, r.memory_memory_bytes "
                                               "FROM process_ranks r LEFT JOIN process_names c ON c.id = r.cpu_name_id "
                                               "LEFT JOIN process_names m ON m.id = r.memory_name_id "
                                               "WHERE r.key >= ?1 AND r.key <= ?2 ORDER BY r.key");
        if (!rows) return Out::fail(rows.message());
        sql::Statement& s = rows.value();
        // Minutes 10 to 12 become keys 160 to 207: 10 × 16 up to 12 × 16 + 15.
        HOSTPULSE_TRY(s.bind(1, firstRankKey(from)));
        HOSTPULSE_TRY(s.bind(2, lastRankKey(to)));
        // Rows are collected apart from the pending minutes. Put straight into `minutes`, they
        // would be appended to a pending minute's lists and repeat its processes.
        std::map<std::int64_t, ProcessMinute> fromFile;
        for (;;) {
            HOSTPULSE_TRY_ASSIGN(const bool row, s.step());
            if (!row) break;
            const std::int64_t minute = minuteOfRankKey(s.columnInt(0));
            ProcessMinute& m = fromFile[minute];
            m.minute = minute;
            // A side is NULL where its list has no process of this rank.
            for (const auto& [column, out] : {std::pair{1, &m.byCpu}, std::pair{5, &m.byMemory}}) {
                if (s.columnIsNull(column)) continue;
                // Each side is four columns in a row: pid, name, CPU hundredths, memory. They
                // start at 1 for the CPU list and at 5 for the memory list, so the SELECT's order
                // must not change alone. A stored 1250 reads as 12.5 percent.
                out->push_back({static_cast<std::uint32_t>(s.columnInt(column)), s.columnText(column + 1),
                                static_cast<double>(s.columnInt(column + 2)) / 100,
                                static_cast<std::uint64_t>(s.columnInt(column + 3))});
            }
        }
        // A minute still pending in memory keeps its own lists; the file only fills in the others.
        for (auto& [minute, m] : fromFile) minutes.try_emplace(minute, std::move(m));
    }
    std::vector<ProcessMinute> out;
    out.reserve(minutes.size());
    // The map is ordered by minute, which gives the oldest first without a sort.
    for (auto& [minute, m] : minutes) out.push_back(std::move(m));
    return Out::of(std::move(out));
}

} // namespace hostpulse::archive
