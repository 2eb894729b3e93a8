// flushStore: everything new in one write transaction, then the limits and a checkpoint.
#include <algorithm>
#include <cmath>
#include <utility>

#include "archive/process_ranks.hpp"
#include "archive/recent_points.hpp"
#include "archive/retention.hpp"
#include "archive/schema.hpp"
#include "archive/store_detail.hpp"
#include "os/files.hpp"

namespace hostpulse::archive {
namespace {

// The recent_points table is emptied into the block rows when it holds an
// hour or this much.
constexpr std::int64_t kRecentSeconds = 3600;
constexpr std::uint64_t kRecentBytes = std::uint64_t{1} << 20;

// One open or closed block's new points: a whole block row, or (open blocks
// between rewrites) only its recent points.
struct BlockRow {
    int tier = 0;
    std::int64_t series = 0;
    std::int64_t start = 0, step = 0;
    std::size_t count = 0, before = 0; // points, and how many the file held already
    std::size_t taken = 0;             // values of the block's `recent` this row covers
    std::string data;                  // the whole row's; empty for recent points only
    bool closed = false;
};

struct SeriesRow {
    std::int64_t id = 0;
    std::string name;
    double scale = 1;
};

// What one flush takes out of memory; put back if the write fails.
struct Batch {
    std::vector<SeriesRow> series;
    std::vector<BlockRow> blocks;
    std::string recent;   // the recent_points row, if any
    bool rewrite = false; // the open blocks' rows rewritten, recent_points emptied
    std::vector<ProcessMinute> minutes;
    std::vector<StoredEvent> events;
    std::int64_t now = 0;
};

// Closed blocks stay in memory (the routes read them there) until a flush
// has written them; the batch takes copies of their rows.
Batch takeBatch(Store& store, bool rewrite) {
    Batch batch;
    batch.rewrite = rewrite;
    std::lock_guard hold(store.lock);
    batch.blocks.reserve(store.series.size() * kTiers + store.closed.size());
    for (const SeriesState& s : store.series) {
        if (!s.saved) batch.series.push_back({s.id, s.name, s.scale});
        for (int tier = 0; tier < kTiers; ++tier) {
            const auto& open = s.open[static_cast<std::size_t>(tier)];
            if (!open) continue;
            const Block& b = *open;
            BlockRow row{tier, s.id, b.start, b.step, b.values.count, b.written, b.recent.size(), {}, false};
            if (rewrite && b.inRow < b.values.count) {
                row.data = blockData(tier, b);
            } else if (b.values.count <= b.written) {
                continue;
            }
            if (row.data.empty()) {
                const std::size_t points = b.recent.size() / valuesPerPoint(tier);
                appendRecent(batch.recent, tier, s.id, b.start, b.step, b.values.count - points, b.recent);
            }
            batch.blocks.push_back(std::move(row));
        }
    }
    for (const ClosedBlock& c : store.closed) {
        const Block& b = c.block;
        batch.blocks.push_back(
            {c.tier, c.series, b.start, b.step, b.values.count, b.written, 0, blockData(c.tier, b), true});
    }
    batch.minutes = std::move(store.pendingMinutes);
    store.pendingMinutes.clear();
    batch.events = std::move(store.pendingEvents);
    store.pendingEvents.clear();
    batch.now = store.lastTime.value_or(static_cast<std::int64_t>(store.settings.now()));
    return batch;
}

// A failed write: what the batch took goes back, before anything newer.
void putBack(Store& store, Batch& batch) {
    std::lock_guard hold(store.lock);
    batch.minutes.insert(batch.minutes.end(), std::make_move_iterator(store.pendingMinutes.begin()),
                         std::make_move_iterator(store.pendingMinutes.end()));
    store.pendingMinutes = std::move(batch.minutes);
    batch.events.insert(batch.events.end(), std::make_move_iterator(store.pendingEvents.begin()),
                        std::make_move_iterator(store.pendingEvents.end()));
    store.pendingEvents = std::move(batch.events);
}

// A written batch: the open blocks know how much of them the file holds, and
// the closed blocks written leave memory.
void markWritten(Store& store, const Batch& batch) {
    std::lock_guard hold(store.lock);
    for (const SeriesRow& row : batch.series) {
        if (const auto it = store.seriesByName.find(row.name); it != store.seriesByName.end()) {
            store.series[it->second].saved = true;
        }
    }
    auto sameBlock = [](const BlockRow& row, int tier, std::int64_t series, const Block& b) {
        return row.tier == tier && row.series == series && row.start == b.start;
    };
    std::size_t at = 0;
    for (const BlockRow& row : batch.blocks) {
        if (row.closed) {
            const auto written = std::find_if(store.closed.begin(), store.closed.end(), [&](const ClosedBlock& c) {
                return sameBlock(row, c.tier, c.series, c.block) && c.block.values.count == row.count;
            });
            if (written != store.closed.end()) {
                const Block& b = written->block;
                store.closedBytes -= blockBytes(b);
                store.closed.erase(written);
            }
            continue;
        }
        // The open blocks' rows come in the series' order: each search goes on from the last series found.
        for (std::size_t n = 0; n < store.series.size(); ++n, at = at + 1 < store.series.size() ? at + 1 : 0) {
            SeriesState& s = store.series[at];
            if (s.id != row.series) continue;
            auto& open = s.open[static_cast<std::size_t>(row.tier)];
            if (open && sameBlock(row, row.tier, s.id, *open)) {
                open->written = std::max(open->written, row.count);
                if (!row.data.empty()) open->inRow = std::max(open->inRow, row.count);
                open->recent.erase(open->recent.begin(), open->recent.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                                    row.taken, open->recent.size())));
            }
            // Closed since the batch was taken: its row is written whole by the next flush.
            for (ClosedBlock& c : store.closed) {
                if (sameBlock(row, c.tier, c.series, c.block)) c.block.written = std::max(c.block.written, row.count);
            }
            break;
        }
    }
}

std::uint64_t incomingBytes(const Batch& batch) {
    std::uint64_t bytes = 0;
    for (const BlockRow& b : batch.blocks) bytes += b.data.size() + 64;
    bytes += batch.recent.size();
    for (const ProcessMinute& m : batch.minutes) bytes += 80 * (m.byCpu.size() + m.byMemory.size());
    for (const StoredEvent& e : batch.events) bytes += 32 + e.kind.size() + e.body.size();
    return bytes;
}

Status writeRows(sql::Database& db, const Batch& batch) {
    HOSTPULSE_TRY_ASSIGN(sql::Statement series,
                         sql::prepareKept(db, "INSERT OR IGNORE INTO series(id, name, scale) VALUES (?1, ?2, ?3)"));
    for (const SeriesRow& s : batch.series) {
        series.reset();
        HOSTPULSE_TRY(series.bind(1, s.id));
        HOSTPULSE_TRY(series.bindText(2, s.name));
        HOSTPULSE_TRY(series.bind(3, s.scale));
        HOSTPULSE_TRY(series.run());
    }
    // Closed blocks, and open ones at the hourly rewrite, replace their rows.
    HOSTPULSE_TRY_ASSIGN(sql::Statement blocks, preparePutBlock(db));
    for (const BlockRow& b : batch.blocks) {
        if (b.data.empty()) continue; // in the recent points
        HOSTPULSE_TRY(putBlock(blocks, b.tier, b.series, b.start, b.step, b.count, b.data));
    }
    if (batch.rewrite) HOSTPULSE_TRY(sql::runKept(db, "DELETE FROM recent_points"));
    if (!batch.recent.empty()) {
        HOSTPULSE_TRY_ASSIGN(sql::Statement recent,
                             sql::prepareKept(db, "INSERT INTO recent_points(data) VALUES (?1)"));
        HOSTPULSE_TRY(recent.bindBlob(1, batch.recent));
        HOSTPULSE_TRY(recent.run());
    }
    // A minute's lists are its rows of process_ranks, rank by rank, the
    // process of each list beside the other's; a process is named by the id of
    // its name, added the first time it is seen. The minute's rows are
    // replaced whole.
    HOSTPULSE_TRY_ASSIGN(sql::Statement names,
                         sql::prepareKept(db, "INSERT OR IGNORE INTO process_names(name) VALUES (?1)"));
    HOSTPULSE_TRY_ASSIGN(sql::Statement clear,
                         sql::prepareKept(db, "DELETE FROM process_ranks WHERE key >= ?1 AND key <= ?2"));
    HOSTPULSE_TRY_ASSIGN(
        sql::Statement ranks,
        sql::prepareKept(db, "INSERT INTO process_ranks(key, cpu_pid, cpu_name_id, cpu_hundredths, cpu_memory_bytes, "
                             "memory_pid, memory_name_id, memory_cpu_hundredths, memory_memory_bytes) VALUES (?1, "
                             "?2, (SELECT id FROM process_names WHERE name = ?3), ?4, ?5, "
                             "?6, (SELECT id FROM process_names WHERE name = ?7), ?8, ?9)"));
    for (const ProcessMinute& m : batch.minutes) {
        clear.reset();
        HOSTPULSE_TRY(clear.bind(1, firstRankKey(m.minute)));
        HOSTPULSE_TRY(clear.bind(2, lastRankKey(m.minute)));
        HOSTPULSE_TRY(clear.run());
        const std::size_t length = std::min<std::size_t>(std::max(m.byCpu.size(), m.byMemory.size()),
                                                         static_cast<std::size_t>(kRanksPerMinute));
        for (std::size_t rank = 0; rank < length; ++rank) {
            ranks.reset();
            HOSTPULSE_TRY(ranks.bind(1, rankKey(m.minute, static_cast<std::int64_t>(rank))));
            for (const auto& [first, list] : {std::pair{2, &m.byCpu}, std::pair{6, &m.byMemory}}) {
                if (rank >= list->size()) {
                    for (int column = first; column < first + 4; ++column) HOSTPULSE_TRY(ranks.bindNull(column));
                    continue;
                }
                const ProcessRow& p = (*list)[rank];
                names.reset();
                HOSTPULSE_TRY(names.bindText(1, p.name));
                HOSTPULSE_TRY(names.run());
                HOSTPULSE_TRY(ranks.bind(first, static_cast<std::int64_t>(p.pid)));
                HOSTPULSE_TRY(ranks.bindText(first + 1, p.name));
                HOSTPULSE_TRY(ranks.bind(first + 2, static_cast<std::int64_t>(std::llround(p.cpuPercent * 100))));
                HOSTPULSE_TRY(ranks.bind(first + 3, static_cast<std::int64_t>(p.memoryBytes)));
            }
            HOSTPULSE_TRY(ranks.run());
        }
    }
    HOSTPULSE_TRY_ASSIGN(sql::Statement events,
                         sql::prepareKept(db, "INSERT INTO events(time, kind, body) VALUES (?1, ?2, ?3)"));
    for (const StoredEvent& e : batch.events) {
        events.reset();
        HOSTPULSE_TRY(events.bind(1, e.time));
        HOSTPULSE_TRY(events.bindText(2, e.kind));
        HOSTPULSE_TRY(events.bindText(3, e.body));
        HOSTPULSE_TRY(events.run());
    }
    return Status::ok();
}

Status writeBatch(Store& store, const Batch& batch, bool sweep, Dropped& dropped) {
    sql::Database& db = store.writer;
    HOSTPULSE_TRY(sql::runKept(db, "BEGIN IMMEDIATE"));
    auto body = [&]() -> Status {
        const std::uint64_t budget = pageBudget(store.settings);
        HOSTPULSE_TRY(applyPartLimits(db, store.settings, batch.now, dropped));
        if (sweep) HOSTPULSE_TRY(sweepProcessNames(db));
        // Room first, so the file need not grow past the limit to take the new rows.
        HOSTPULSE_TRY(fitBudget(db, budget, incomingBytes(batch), dropped));
        HOSTPULSE_TRY(writeRows(db, batch));
        HOSTPULSE_TRY(fitBudget(db, budget, 0, dropped));
        return sql::runKept(db, "COMMIT");
    };
    Status written = body();
    if (!written) (void)sql::runKept(db, "ROLLBACK");
    return written;
}

// A file's size; 0 when it is not there.
std::uint64_t bytesOf(const os::StatResult& file) {
    return file.failure == os::OpenFailure::None ? static_cast<std::uint64_t>(file.status.size) : 0;
}

void noteFailure(Store& store, const std::string& text) {
    ++store.counters.writeFailures;
    store.counters.failing = true;
    if (store.writeFailure == text) return;
    store.writeFailure = text;
    detail::say(store, "Store: " + store.settings.path +
                           " cannot be written (readings kept in memory, writing is retried): " + text);
}

} // namespace

std::uint64_t storeFileBytes(Store& store) {
    return bytesOf(os::statPath(store.settings.path)) + bytesOf(os::statPath(store.settings.path + "-wal"));
}

Status flushStore(Store& store) {
    if (!store.writer.isOpen()) {
        Status opened = detail::openFile(store);
        if (!opened) {
            store.writer.close();
            noteFailure(store, opened.message());
            return opened;
        }
    }
    const std::int64_t now = static_cast<std::int64_t>(store.settings.now());
    const bool rewrite = store.recentBytes >= kRecentBytes ||
                         (store.recentSince && now - *store.recentSince >= kRecentSeconds);
    Batch batch = takeBatch(store, rewrite);
    Dropped dropped;
    const bool sweep = now - store.namesSweptAt >= kDay;
    Status written = writeBatch(store, batch, sweep, dropped);
    if (!written) {
        putBack(store, batch);
        noteFailure(store, written.message());
        return written;
    }
    markWritten(store, batch);
    if (sweep) store.namesSweptAt = now;
    if (rewrite) {
        store.recentBytes = 0;
        store.recentSince.reset();
    }
    if (!batch.recent.empty()) {
        store.recentBytes += batch.recent.size();
        if (!store.recentSince) store.recentSince = now;
    }
    for (const BlockRow& b : batch.blocks) {
        store.counters.written[static_cast<std::size_t>(b.tier)] += b.count - std::min(b.before, b.count);
    }
    for (int tier = 0; tier < kTiers; ++tier) {
        store.counters.dropped[static_cast<std::size_t>(tier)] += dropped.points[static_cast<std::size_t>(tier)];
    }
    if (store.writeFailure) {
        detail::say(store, "Store: " + store.settings.path + " written again");
        store.writeFailure.reset();
    }
    store.counters.failing = false;
    // The log back to the start (and cut to its limit) unless a reader holds
    // it: with the rows' rewrite, or once the log has passed its limit. Most
    // flushes only append to it: a checkpoint costs two syncs.
    const os::StatResult log = os::statPath(store.settings.path + "-wal");
    if (rewrite || bytesOf(log) > logLimit(store.settings)) {
        (void)sql::runKept(store.writer, "PRAGMA wal_checkpoint(TRUNCATE)");
        store.counters.sizeBytes = storeFileBytes(store);
    } else {
        store.counters.sizeBytes = bytesOf(os::statPath(store.settings.path)) + bytesOf(log); // the log as just seen
    }
    return Status::ok();
}

} // namespace hostpulse::archive
