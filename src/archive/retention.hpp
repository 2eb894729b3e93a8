#pragma once
// The store's limits, applied inside the flush's transaction: each part's
// time and size limit, then the whole file's.
#include <array>
#include <cstdint>

#include "archive/sqlite.hpp"
#include "archive/store.hpp"
#include "base/result.hpp"

namespace hostpulse::archive {

struct Dropped {
    std::array<std::uint64_t, kTiers> points{};
};

// The bytes the file's pages in use take (pages on the free list excluded).
Result<std::uint64_t> usedBytes(sql::Database& db);

// How large the write-ahead log may grow before a checkpoint takes it back
// (and the size it is cut to then): maxBytes / 16, from 64 KiB to 4 MiB.
std::uint64_t logLimit(const StoreSettings& settings);

// The write-ahead log's share of settings.maxBytes: the pages' budget is the rest.
std::uint64_t pageBudget(const StoreSettings& settings);

// Drops what is older than each part keeps (relative to `now`) and, oldest
// first, what is over a part's own size limit.
Status applyPartLimits(sql::Database& db, const StoreSettings& settings, std::int64_t now, Dropped& dropped);

// Removes the process names no row refers to any longer. It reads every
// process row, so the flush runs it about once a day.
Status sweepProcessNames(sql::Database& db);

// Drops the oldest blocks, finest tier first (the step tier, the process
// lists, the minute tier, the hour tier), until the pages in use plus
// `incoming` fit `budget`.
Status fitBudget(sql::Database& db, std::uint64_t budget, std::uint64_t incoming, Dropped& dropped);

} // namespace hostpulse::archive
