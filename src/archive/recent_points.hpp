#pragma once
// The points of open blocks that reached the file since their block rows were
// last written: one row of the recent_points table per flush, so a flush
// touches a page or two instead of every series' block row. They are merged
// into the block rows when the store opens, and the block rows are rewritten
// (and the table emptied) about once an hour.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/sqlite.hpp"
#include "base/result.hpp"

namespace hostpulse::archive {

// Points `first`, `first + 1`… of the block (tier, series, start): the step
// tier's values, or the aggregate tiers' (min, avg, max) triples in turn.
struct RecentEntry {
    int tier = 0;
    std::int64_t series = 0;
    std::int64_t start = 0, step = 0;
    std::size_t first = 0;
    std::vector<std::int64_t> values;
};

// Values per point: 1 in the step tier, 3 in the aggregate tiers.
std::size_t valuesPerPoint(int tier);

std::string encodeRecent(const std::vector<RecentEntry>& entries);
// One entry's bytes (as encodeRecent writes it) appended to `out`, from the
// block's values where they are.
void appendRecent(std::string& out, int tier, std::int64_t series, std::int64_t start, std::int64_t step,
                  std::size_t first, std::span<const std::int64_t> values);
Status decodeRecent(std::string_view data, std::vector<RecentEntry>& out);

// Merges every recent_points row into the block rows (in the order written)
// and empties the table, inside the caller's transaction.
Status mergeRecent(sql::Database& db);

} // namespace hostpulse::archive
