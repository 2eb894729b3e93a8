#include "archive/retention.hpp"

#include <algorithm>

#include "archive/process_ranks.hpp"

namespace hostpulse::archive {
namespace {

// A block row's bytes beside its data (key, header, cell pointer), and a
// process_ranks row's (a rank of both lists), as estimates of a part's share of the file.
constexpr std::uint64_t kBlockRowBytes = 40;
constexpr std::uint64_t kProcessRowBytes = 40;

// A tier's blocks that end by a time (its retention), or that start by one (the oldest, dropped for room).
enum class Cut { Ended, Started };

Status dropBlocks(sql::Database& db, int tier, Cut cut, std::int64_t value, Dropped& dropped) {
    // "start <= ?2" first: blocks_by_age finds the old blocks without reading the rest of the tier.
    const bool ended = cut == Cut::Ended;
    HOSTPULSE_TRY_ASSIGN(
        sql::Statement count,
        sql::prepareKept(db, ended ? "SELECT total(count) FROM blocks WHERE tier = ?1 AND start <= ?2 AND "
                                     "start + count * step <= ?2"
                                   : "SELECT total(count) FROM blocks WHERE tier = ?1 AND start <= ?2"));
    HOSTPULSE_TRY(count.bind(1, static_cast<std::int64_t>(tier)));
    HOSTPULSE_TRY(count.bind(2, value));
    HOSTPULSE_TRY(count.step());
    dropped.points[static_cast<std::size_t>(tier)] += static_cast<std::uint64_t>(count.columnDouble(0));
    HOSTPULSE_TRY_ASSIGN(sql::Statement remove,
                         sql::prepareKept(db, ended ? "DELETE FROM blocks WHERE tier = ?1 AND start <= ?2 AND "
                                                      "start + count * step <= ?2"
                                                    : "DELETE FROM blocks WHERE tier = ?1 AND start <= ?2"));
    HOSTPULSE_TRY(remove.bind(1, static_cast<std::int64_t>(tier)));
    HOSTPULSE_TRY(remove.bind(2, value));
    return remove.run();
}

Status runWith(sql::Database& db, const char* text, std::int64_t value) {
    HOSTPULSE_TRY_ASSIGN(sql::Statement s, sql::prepareKept(db, text));
    HOSTPULSE_TRY(s.bind(1, value));
    return s.run();
}

// The oldest start of a tier's blocks (or minute of the process lists); none when empty.
Result<std::optional<std::int64_t>> oldest(sql::Database& db, int part) {
    using Out = Result<std::optional<std::int64_t>>;
    auto s = part == kProcessPart ? sql::prepareKept(db, "SELECT min(key) FROM process_ranks WHERE ?1 >= 0")
                                  : sql::prepareKept(db, "SELECT min(start) FROM blocks WHERE tier = ?1");
    if (!s) return Out::fail(s.message());
    HOSTPULSE_TRY(s.value().bind(1, static_cast<std::int64_t>(part)));
    HOSTPULSE_TRY(s.value().step());
    if (s.value().columnIsNull(0)) return Out::of(std::nullopt);
    if (part == kProcessPart) return Out::of(minuteOfRankKey(s.value().columnInt(0)));
    return Out::of(s.value().columnInt(0));
}

// Drops a part's oldest rows (every series' blocks of the oldest start, or
// the oldest minute's lists); false when the part is empty.
Result<bool> dropOldest(sql::Database& db, int part, Dropped& dropped) {
    HOSTPULSE_TRY_ASSIGN(const auto first, oldest(db, part));
    if (!first) return Result<bool>::of(false);
    if (part == kProcessPart) {
        HOSTPULSE_TRY(runWith(db, "DELETE FROM process_ranks WHERE key <= ?1", lastRankKey(*first)));
    } else {
        HOSTPULSE_TRY(dropBlocks(db, part, Cut::Started, *first, dropped));
    }
    return Result<bool>::of(true);
}

Result<std::uint64_t> partBytes(sql::Database& db, int part) {
    auto s = part == kProcessPart
                 ? sql::prepareKept(db, "SELECT count(*) * ?1 FROM process_ranks")
                 : sql::prepareKept(db, "SELECT total(length(data)) + count(*) * ?1 FROM blocks WHERE tier = ?2");
    if (!s) return Result<std::uint64_t>::fail(s.message());
    HOSTPULSE_TRY(
        s.value().bind(1, static_cast<std::int64_t>(part == kProcessPart ? kProcessRowBytes : kBlockRowBytes)));
    if (part != kProcessPart) HOSTPULSE_TRY(s.value().bind(2, static_cast<std::int64_t>(part)));
    HOSTPULSE_TRY(s.value().step());
    return Result<std::uint64_t>::of(static_cast<std::uint64_t>(s.value().columnDouble(0)));
}

} // namespace

Result<std::uint64_t> usedBytes(sql::Database& db) {
    HOSTPULSE_TRY_ASSIGN(const std::int64_t pages, sql::queryKeptInt(db, "PRAGMA page_count"));
    HOSTPULSE_TRY_ASSIGN(const std::int64_t free, sql::queryKeptInt(db, "PRAGMA freelist_count"));
    HOSTPULSE_TRY_ASSIGN(const std::int64_t size, sql::queryKeptInt(db, "PRAGMA page_size"));
    return Result<std::uint64_t>::of(static_cast<std::uint64_t>(std::max<std::int64_t>(pages - free, 0) * size));
}

std::uint64_t logLimit(const StoreSettings& settings) {
    return std::clamp<std::uint64_t>(settings.maxBytes / 16, std::uint64_t{64} * 1024, 4 * kMiB);
}

std::uint64_t pageBudget(const StoreSettings& settings) {
    // The log is checkpointed and cut back once it passes logLimit; twice
    // that is left for it (one flush's frames may pass the limit).
    const std::uint64_t log = 2 * logLimit(settings);
    return settings.maxBytes > log ? settings.maxBytes - log : 0;
}

Status applyPartLimits(sql::Database& db, const StoreSettings& settings, std::int64_t now, Dropped& dropped) {
    for (int tier = 0; tier < kTiers; ++tier) {
        HOSTPULSE_TRY(
            dropBlocks(db, tier, Cut::Ended, now - settings.keepSeconds[static_cast<std::size_t>(tier)], dropped));
    }
    const std::int64_t processCutoff = now - settings.keepSeconds[kProcessPart];
    HOSTPULSE_TRY(runWith(db, "DELETE FROM process_ranks WHERE key < ?1", firstRankKey(processCutoff)));
    HOSTPULSE_TRY(runWith(db, "DELETE FROM events WHERE time < ?1", processCutoff));
    for (int part = 0; part < kParts; ++part) {
        const auto& limit = settings.partMaxBytes[static_cast<std::size_t>(part)];
        if (!limit) continue;
        for (;;) {
            HOSTPULSE_TRY_ASSIGN(const std::uint64_t bytes, partBytes(db, part));
            if (bytes <= *limit) break;
            HOSTPULSE_TRY_ASSIGN(const bool more, dropOldest(db, part, dropped));
            if (!more) break;
        }
    }
    return Status::ok();
}

Status sweepProcessNames(sql::Database& db) {
    // A side of no process is NULL: left out, or NOT IN would match no name at all.
    return sql::runKept(db, "DELETE FROM process_names WHERE id NOT IN ("
                            "SELECT cpu_name_id FROM process_ranks WHERE cpu_name_id IS NOT NULL UNION "
                            "SELECT memory_name_id FROM process_ranks WHERE memory_name_id IS NOT NULL)");
}

Status fitBudget(sql::Database& db, std::uint64_t budget, std::uint64_t incoming, Dropped& dropped) {
    constexpr std::array<int, kParts> kOrder{kStepTier, kProcessPart, kMinuteTier, kHourTier};
    for (const int part : kOrder) {
        for (;;) {
            HOSTPULSE_TRY_ASSIGN(const std::uint64_t used, usedBytes(db));
            if (used + incoming <= budget) return Status::ok();
            HOSTPULSE_TRY_ASSIGN(const bool more, dropOldest(db, part, dropped));
            if (!more) break;
        }
    }
    return Status::ok(); // nothing left to drop: the new points alone are over the limit
}

} // namespace hostpulse::archive
