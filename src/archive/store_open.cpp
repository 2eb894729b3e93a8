// Opening the file: checks, moving a bad file aside, the series and the hour under way.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "archive/block_data.hpp"
#include "archive/recent_points.hpp"
#include "archive/retention.hpp"
#include "archive/schema.hpp"
#include "archive/store_detail.hpp"
#include "base/civil_time.hpp"
#include "os/clock.hpp"
#include "os/file_io.hpp"
#include "os/files.hpp"

namespace hostpulse::archive {
namespace {

// "readings.db" -> "readings.db.bad-20261217-054500" (UTC).
std::string asideName(const std::string& path, std::int64_t now) {
    const CivilTime t = utcTime(now);
    // ".bad-" and a stamp such as "20261217-054500" take 20 characters and the ending zero, so 32
    // bytes hold any date with a four-digit year.
    char stamp[32];
    (void)std::snprintf(stamp, sizeof stamp, ".bad-%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                        t.second);
    return path + stamp;
}

// Renames the file and its -wal and -shm aside; never deletes them.
Status moveAside(const Store& store, const std::string& why) {
    const std::string& path = store.settings.path;
    const std::string aside = asideName(path, os::unixNow());
    // The main file goes first: if this rename fails, its log still lies beside it and nothing has
    // changed.
    HOSTPULSE_TRY(os::renamePath(path, aside));
    // The -wal can hold committed rows that the main file lacks. SQLite finds it by the database's
    // name plus the suffix, so the suffix stays last: "readings.db.bad-20261217-054500-wal".
    for (const char* suffix : {"-wal", "-shm"}) {
        if (os::statPath(path + suffix).failure == os::OpenFailure::None) {
            HOSTPULSE_TRY(os::renamePath(path + suffix, aside + suffix));
        }
    }
    detail::say(store, "Store: " + path + " " + why + "; moved to " + aside + ", a new store starts");
    return Status::ok();
}

// Bad gets the file moved aside; Unavailable leaves it where it is, and the next flush tries to
// open it again.
enum class Verdict { Good, Bad, Unavailable };

// `db` is filled only with Good. `why` continues a log line that starts with the path, hence
// wordings such as "is not a store of readings".
struct Checked {
    Verdict verdict = Verdict::Unavailable;
    std::string why;
    sql::Database db;
};

Status setUp(sql::Database& db, const StoreSettings& s) {
    // The log this mode keeps is the "-wal" file that flushStore measures and checkpoints.
    HOSTPULSE_TRY(sql::exec(db, "PRAGMA journal_mode=WAL"));
    // Not a pragma a file keeps: set on every open.
    HOSTPULSE_TRY(sql::exec(db, "PRAGMA synchronous=NORMAL"));
    // The same limit decides in flushStore when the log has grown enough for a checkpoint.
    const std::string limit = "PRAGMA journal_size_limit=" + std::to_string(logLimit(s));
    return sql::exec(db, limit.c_str());
}

// Opens and checks the file; Bad is a file to move aside.
Checked check(const StoreSettings& s) {
    Checked out;
    auto opened = sql::open(s.path, sql::OpenMode::ReadWriteCreate);
    if (!opened.status) {
        out.why = opened.status.message();
        out.verdict = opened.error == sql::ErrorKind::NotADatabase || opened.error == sql::ErrorKind::Corrupt
                          ? Verdict::Bad
                          : Verdict::Unavailable;
        return out;
    }
    sql::Database db = std::move(opened.db);
    // For a failed SQLite call: only a corrupt file or one that is no database counts as Bad, so a
    // lock or a full disk never gets a good file moved. The error kind is read from the
    // connection, so nothing else may run on `db` between the failure and this call.
    auto bad = [&](std::string why) {
        out.why = std::move(why);
        const sql::ErrorKind kind = sql::lastError(db);
        out.verdict = kind == sql::ErrorKind::NotADatabase || kind == sql::ErrorKind::Corrupt ? Verdict::Bad
                                                                                              : Verdict::Unavailable;
        return std::move(out);
    };
    if (Status s2 = setUp(db, s); !s2) return bad(s2.message());
    auto quick = sql::prepare(db, "PRAGMA quick_check");
    if (!quick) return bad(quick.message());
    auto row = quick.value().step();
    if (!row) return bad(row.message());
    // quick_check answers a sound file with the single row "ok"; otherwise its first row describes
    // a problem and goes into the reason.
    if (!row.value() || quick.value().columnText(0) != "ok") {
        out.why = "fails its check (" + (row.value() ? quick.value().columnText(0) : std::string("no answer")) + ")";
        out.verdict = Verdict::Bad;
        return out;
    }
    quick = Result<sql::Statement>::fail("done"); // finalised before the schema is touched
    auto schema = prepareSchema(db);
    if (!schema) return bad(schema.message());
    if (schema.value() == SchemaState::Newer) {
        out.why = "is of a newer store version";
        out.verdict = Verdict::Bad;
        return out;
    }
    if (schema.value() == SchemaState::Foreign) {
        out.why = "is not a store of readings";
        out.verdict = Verdict::Bad;
        return out;
    }
    // Added after the first files were written: an older hostpulse opening this
    // file reads the blocks without it, as of their rows' last rewrite.
    if (Status added = sql::exec(db, "CREATE TABLE IF NOT EXISTS recent_points(seq INTEGER PRIMARY KEY, "
                                     "data BLOB NOT NULL)");
        !added) {
        return bad(added.message());
    }
    out.verdict = Verdict::Good;
    out.db = std::move(db);
    return out;
}

// The points the last run wrote as recent points go into their blocks' rows.
Status mergeRecentPoints(sql::Database& db) {
    // Taking the write lock at the start means a busy file fails here, before there is anything to
    // roll back. Later failures, that of COMMIT included, roll back, so the recent points are not
    // lost halfway.
    HOSTPULSE_TRY(sql::exec(db, "BEGIN IMMEDIATE"));
    Status merged = mergeRecent(db);
    if (merged) merged = sql::exec(db, "COMMIT");
    if (!merged) (void)sql::exec(db, "ROLLBACK");
    return merged;
}

// The series rows, so names keep their ids across restarts.
Status loadSeries(Store& store) {
    HOSTPULSE_TRY_ASSIGN(sql::Statement rows, sql::prepare(store.writer, "SELECT id, name, scale FROM series"));
    for (;;) {
        HOSTPULSE_TRY_ASSIGN(const bool row, rows.step());
        if (!row) break;
        SeriesState s;
        s.id = rows.columnInt(0);
        s.name = rows.columnText(1);
        s.scale = rows.columnDouble(2);
        s.saved = true;
        // Raised for skipped rows too, so an id in the file is not given to a new name: after a
        // row with id 7 the next id is at least 8.
        store.nextSeriesId = std::max(store.nextSeriesId, s.id + 1);
        if (store.seriesByName.count(s.name)) continue; // known from before the file opened
        // The map holds positions in store.series, so the size is taken before the push.
        store.seriesByName.emplace(s.name, store.series.size());
        store.series.push_back(std::move(s));
    }
    return Status::ok();
}

// The hour under way when the service stopped, and any hours it never ended,
// rebuilt from the minute points after the last hour point (two days at most).
Status rebuildHours(Store& store, std::int64_t now) {
    // A block's end is the first hour it does not hold: start 7200 with 3 points of 3600 gives
    // 18000. With no hour blocks max() still returns a row, holding null.
    HOSTPULSE_TRY_ASSIGN(sql::Statement lastHour,
                         sql::prepare(store.writer, "SELECT max(start + count * step) FROM blocks "
                                                    "WHERE tier = 2 AND series = ?1"));
    // The end is compared, not the start, to catch a block that begins before ?2 and reaches past
    // it. The order matters: replayMinute ends an hour when a minute of a later one arrives.
    HOSTPULSE_TRY_ASSIGN(sql::Statement minutes,
                         sql::prepare(store.writer, "SELECT start, count, data FROM blocks "
                                                    "WHERE tier = 1 AND series = ?1 AND start + count * step > ?2 "
                                                    "ORDER BY start"));
    for (SeriesState& s : store.series) {
        lastHour.reset();
        HOSTPULSE_TRY(lastHour.bind(1, s.id));
        HOSTPULSE_TRY_ASSIGN(const bool hasRow, lastHour.step());
        std::int64_t from = now - 2 * kDay;
        if (hasRow && !lastHour.columnIsNull(0)) from = std::max(from, lastHour.columnInt(0));
        minutes.reset();
        HOSTPULSE_TRY(minutes.bind(1, s.id));
        HOSTPULSE_TRY(minutes.bind(2, from));
        for (;;) {
            HOSTPULSE_TRY_ASSIGN(const bool row, minutes.step());
            if (!row) break;
            const std::int64_t start = minutes.columnInt(0);
            const auto count = static_cast<std::size_t>(minutes.columnInt(1));
            BlockPoints points;
            // A block that cannot be decoded costs only its own minutes; the rest are still
            // replayed.
            if (!decodeBlockData(kMinuteTier, minutes.columnBlob(2), count, points)) continue;
            for (std::size_t i = 0; i < count; ++i) {
                const std::int64_t minute = start + static_cast<std::int64_t>(i) * 60;
                // With `from` 18000, a block starting at 0 with 310 minutes skips the first 300
                // and replays the last 10.
                if (minute < from) continue;
                detail::replayMinute(store, s, minute, dequantise(static_cast<double>(points.min[i]), s.scale),
                                     dequantise(static_cast<double>(points.avg[i]), s.scale),
                                     dequantise(static_cast<double>(points.max[i]), s.scale));
            }
        }
    }
    return Status::ok();
}

} // namespace

namespace detail {

void say(const Store& store, const std::string& line) {
    if (store.settings.log) store.settings.log(line);
}

// Runs at start and again from flushStore while the writer is closed, so the store may already
// hold series and readings.
Status openFile(Store& store) {
    Checked checked = check(store.settings);
    if (checked.verdict == Verdict::Bad) {
        checked.db.close();
        HOSTPULSE_TRY_PREFIXED(moveAside(store, checked.why),
                               "Store: " + store.settings.path + " " + checked.why + " and cannot be moved aside: ");
        checked = check(store.settings);
    }
    // A second Bad is not moved again; the caller gets the failure.
    if (checked.verdict != Verdict::Good) return Status::fail(checked.why);
    // Must come before rebuildHours, which reads minutes from the block rows only.
    HOSTPULSE_TRY(mergeRecentPoints(checked.db));
    store.writer = std::move(checked.db);
    store.recentBytes = 0;
    store.recentSince.reset();
    // Counts as a sweep, so the first real one comes a day after opening.
    store.namesSweptAt = static_cast<std::int64_t>(store.settings.now());
    // Taken only now, so recordStep does not wait for the check and the merge. replayMinute takes
    // no lock itself and relies on this one.
    std::lock_guard hold(store.lock);
    HOSTPULSE_TRY(loadSeries(store));
    const double now = store.settings.now();
    HOSTPULSE_TRY(rebuildHours(store, static_cast<std::int64_t>(now)));
    auto reader = sql::open(store.settings.path, sql::OpenMode::ReadOnly);
    // Taken while store.lock is held; code needing both must keep this order. A reader that fails
    // to open does not fail the store.
    std::lock_guard holdReader(store.readerLock);
    if (reader.status) store.reader = std::move(reader.db);
    return Status::ok();
}

} // namespace detail

std::unique_ptr<Store> openStore(StoreSettings settings) {
    auto store = std::make_unique<Store>();
    store->settings = std::move(settings);
    // Set before openFile, which calls it; an empty std::function would throw.
    if (!store->settings.now) {
        store->settings.now = [] { return static_cast<double>(os::unixNow()); };
    }
    Status opened = detail::openFile(*store);
    if (!opened) {
        // openFile can fail after handing over the writer, in loadSeries for one. flushStore
        // retries the opening only if it finds the writer closed.
        store->writer.close();
        // Remembered so that a flush failing with the same text does not log it again, and the
        // first good one logs that writing works.
        store->writeFailure = opened.message();
        store->counters.failing = true;
        detail::say(*store, "Store: " + store->settings.path +
                                " not written for now (readings kept in memory): " + opened.message());
    }
    return store;
}

} // namespace hostpulse::archive
