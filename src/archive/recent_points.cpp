#include "archive/recent_points.hpp"

#include <map>
#include <tuple>

#include "archive/block_data.hpp"
#include "archive/codec.hpp"
#include "archive/schema.hpp"
#include "archive/store.hpp"

namespace hostpulse::archive {
namespace {

std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

bool takeSigned(std::string_view& data, std::int64_t& v) {
    std::uint64_t z = 0;
    if (!takeVarint(data, z)) return false;
    v = static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
    return true;
}

// The block's points as its row will hold them.
std::string encodePoints(int tier, const BlockPoints& points) {
    BlockEncoder min, avg, max;
    for (const std::int64_t v : points.avg) appendValue(avg, v);
    if (tier == kStepTier) return avg.bytes;
    for (const std::int64_t v : points.min) appendValue(min, v);
    for (const std::int64_t v : points.max) appendValue(max, v);
    return joinStreams(min.bytes, avg.bytes, max.bytes);
}

void appendPoints(int tier, const std::vector<std::int64_t>& values, std::size_t from, BlockPoints& points) {
    const std::size_t width = valuesPerPoint(tier);
    for (std::size_t i = from * width; i + width <= values.size(); i += width) {
        if (tier == kStepTier) {
            points.avg.push_back(values[i]);
        } else {
            points.min.push_back(values[i]);
            points.avg.push_back(values[i + 1]);
            points.max.push_back(values[i + 2]);
        }
    }
}

struct Statements {
    sql::Statement row, put;
};

// One entry into its block row: the points the row lacks are appended; an
// entry that no longer meets its row (the row dropped by a limit meanwhile)
// becomes a block of its own.
Status mergeEntry(Statements& st, const RecentEntry& e) {
    const std::size_t points = e.values.size() / valuesPerPoint(e.tier);
    sql::Statement& row = st.row;
    row.reset();
    HOSTPULSE_TRY(row.bind(1, static_cast<std::int64_t>(e.tier)));
    HOSTPULSE_TRY(row.bind(2, e.series));
    HOSTPULSE_TRY(row.bind(3, e.start));
    HOSTPULSE_TRY_ASSIGN(const bool found, row.step());
    BlockPoints merged;
    std::int64_t start = e.start;
    std::size_t skip = 0;
    const auto held = found ? static_cast<std::size_t>(row.columnInt(1)) : 0;
    if (found && row.columnInt(0) == e.step && e.first <= held &&
        decodeBlockData(e.tier, row.columnBlob(2), held, merged)) {
        if (e.first + points <= held) return Status::ok(); // the row has them all
        skip = held - e.first;
    } else {
        merged = {};
        start = e.start + static_cast<std::int64_t>(e.first) * e.step;
    }
    row.reset();
    appendPoints(e.tier, e.values, skip, merged);
    return putBlock(st.put, e.tier, e.series, start, e.step, merged.avg.size(), encodePoints(e.tier, merged));
}

// A block's entries, in the order written, as one: each adds the points past
// what the ones before it held.
void coalesce(RecentEntry& into, RecentEntry&& next) {
    const std::size_t width = valuesPerPoint(into.tier);
    const std::size_t end = into.first + into.values.size() / width;
    if (next.first > end || next.step != into.step) { // not a continuation: the later one holds
        into = std::move(next);
        return;
    }
    const std::size_t from = (end - next.first) * width;
    if (from < next.values.size()) {
        into.values.insert(into.values.end(), next.values.begin() + static_cast<std::ptrdiff_t>(from),
                           next.values.end());
    }
}

} // namespace

std::size_t valuesPerPoint(int tier) { return tier == kStepTier ? 1 : 3; }

// Per entry: tier, series, start, step, first, the number of values, then the
// values, each the difference from the one before it in its stream (a
// zig-zag LEB128 varint each).
void appendRecent(std::string& out, int tier, std::int64_t series, std::int64_t start, std::int64_t step,
                  std::size_t first, std::span<const std::int64_t> values) {
    // Room for the longest varints, written in place, then cut to what they took.
    const std::size_t at = out.size();
    out.resize(at + (6 + values.size()) * kLongestVarint);
    char* const begin = out.data() + at;
    char* p = begin;
    auto putSigned = [&p](std::int64_t v) { p = writeVarint(p, zigzag(v)); };
    p = writeVarint(p, static_cast<std::uint64_t>(tier));
    putSigned(series);
    putSigned(start);
    putSigned(step);
    p = writeVarint(p, first);
    p = writeVarint(p, values.size());
    const std::size_t width = valuesPerPoint(tier);
    for (std::size_t i = 0; i < values.size(); ++i) putSigned(i < width ? values[i] : values[i] - values[i - width]);
    out.resize(at + static_cast<std::size_t>(p - begin));
}

std::string encodeRecent(const std::vector<RecentEntry>& entries) {
    std::string out;
    for (const RecentEntry& e : entries) appendRecent(out, e.tier, e.series, e.start, e.step, e.first, e.values);
    return out;
}

Status decodeRecent(std::string_view data, std::vector<RecentEntry>& out) {
    while (!data.empty()) {
        RecentEntry e;
        std::uint64_t tier = 0, first = 0, count = 0;
        if (!takeVarint(data, tier) || tier >= kTiers || !takeSigned(data, e.series) || !takeSigned(data, e.start) ||
            !takeSigned(data, e.step) || e.step <= 0 || !takeVarint(data, first) || !takeVarint(data, count) ||
            count > data.size() || first > kMaxBlockValues) {
            return Status::fail("a row of recent points is damaged");
        }
        e.tier = static_cast<int>(tier);
        e.first = static_cast<std::size_t>(first);
        const std::size_t width = valuesPerPoint(e.tier);
        if (count % width != 0) return Status::fail("a row of recent points is damaged");
        e.values.resize(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < e.values.size(); ++i) {
            std::int64_t d = 0;
            if (!takeSigned(data, d)) return Status::fail("a row of recent points is cut short");
            e.values[i] = i < width ? d : e.values[i - width] + d;
        }
        out.push_back(std::move(e));
    }
    return Status::ok();
}

Status mergeRecent(sql::Database& db) {
    std::map<std::tuple<int, std::int64_t, std::int64_t>, RecentEntry> blocks;
    {
        HOSTPULSE_TRY_ASSIGN(sql::Statement rows, sql::prepare(db, "SELECT data FROM recent_points ORDER BY seq"));
        for (;;) {
            HOSTPULSE_TRY_ASSIGN(const bool row, rows.step());
            if (!row) break;
            // A damaged row loses its own points only.
            std::vector<RecentEntry> these;
            if (!decodeRecent(rows.columnBlob(0), these)) continue;
            for (RecentEntry& e : these) {
                const auto [at, added] = blocks.try_emplace({e.tier, e.series, e.start}, e);
                if (!added) coalesce(at->second, std::move(e));
            }
        }
    }
    Statements st;
    HOSTPULSE_TRY_ASSIGN(st.row, sql::prepare(db, "SELECT step, count, data FROM blocks WHERE tier = ?1 AND "
                                                  "series = ?2 AND start = ?3"));
    HOSTPULSE_TRY_ASSIGN(st.put, preparePutBlock(db));
    for (const auto& [key, e] : blocks) HOSTPULSE_TRY(mergeEntry(st, e));
    return sql::exec(db, "DELETE FROM recent_points");
}

} // namespace hostpulse::archive
