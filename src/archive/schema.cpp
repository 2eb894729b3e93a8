#include "archive/schema.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

#include "archive/process_ranks.hpp"

namespace hostpulse::archive {
namespace {

static_assert(kRanksPerMinute == 16, "the view and the move from version 2 repeat it");

// The blocks are a rowid table: a row of up to about 2 KB (kBlockBytes) stays
// on its leaf page, two to a 4 KiB page, where a table ordered by its key
// (WITHOUT ROWID) sends every row over about 1 KB to an overflow page that it
// mostly leaves empty.
constexpr std::string_view kBlocksTable = R"(
CREATE TABLE blocks(tier INTEGER NOT NULL, series INTEGER NOT NULL, start INTEGER NOT NULL,
                    step INTEGER NOT NULL, count INTEGER NOT NULL, data BLOB NOT NULL,
                    UNIQUE(tier, series, start));
)";
constexpr std::string_view kBlocksByAge = "CREATE INDEX blocks_by_age ON blocks(tier, start);\n";

// The process lists: each name once, in process_names, and a minute's two
// lists side by side in process_ranks, a row per rank keyed by minute × 16 +
// rank (process_ranks.hpp), the columns of the rank-th process by CPU and of
// the rank-th by memory; a side is NULL where its list is shorter. About 34
// bytes a row on disk, 344 a minute, where a row per process took 27 (549 a
// minute). process_minutes, the lists as version 2 showed them to a sqlite3
// query: a row per process, list 0 by CPU, 1 by memory.
constexpr std::string_view kProcessNames = R"(
CREATE TABLE process_names(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
)";
constexpr std::string_view kProcessRanks = R"(
CREATE TABLE process_ranks(key INTEGER PRIMARY KEY,
                           cpu_pid INTEGER, cpu_name_id INTEGER, cpu_hundredths INTEGER, cpu_memory_bytes INTEGER,
                           memory_pid INTEGER, memory_name_id INTEGER, memory_cpu_hundredths INTEGER,
                           memory_memory_bytes INTEGER);
)";
constexpr std::string_view kProcessView = R"(
CREATE VIEW process_minutes(minute, list, rank, pid, name, cpu_percent, memory_bytes) AS
  SELECT r.key / 16, 0, r.key % 16, r.cpu_pid, n.name, r.cpu_hundredths / 100.0, r.cpu_memory_bytes
  FROM process_ranks r JOIN process_names n ON n.id = r.cpu_name_id
  UNION ALL
  SELECT r.key / 16, 1, r.key % 16, r.memory_pid, n.name, r.memory_cpu_hundredths / 100.0, r.memory_memory_bytes
  FROM process_ranks r JOIN process_names n ON n.id = r.memory_name_id;
)";

// The lists of version 2: a row per process, its name as a process_names
// id and the CPU share in hundredths; process_minutes, the table of the first
// files, a view of both. The first files' rows pass through them.
constexpr std::string_view kProcessRowTables = R"(
CREATE TABLE process_names(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE process_entries(minute INTEGER NOT NULL, list INTEGER NOT NULL, rank INTEGER NOT NULL,
                             pid INTEGER NOT NULL, name_id INTEGER NOT NULL, cpu_hundredths INTEGER NOT NULL,
                             memory_bytes INTEGER NOT NULL,
                             PRIMARY KEY(minute, list, rank)) WITHOUT ROWID;
CREATE VIEW process_minutes(minute, list, rank, pid, name, cpu_percent, memory_bytes) AS
  SELECT e.minute, e.list, e.rank, e.pid, n.name, e.cpu_hundredths / 100.0, e.memory_bytes
  FROM process_entries e JOIN process_names n ON n.id = e.name_id;
)";

constexpr std::string_view kOtherTables = R"(
CREATE TABLE series(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, scale REAL NOT NULL);
CREATE TABLE events(time REAL NOT NULL, kind TEXT NOT NULL, body TEXT NOT NULL);
CREATE INDEX events_by_time ON events(time);
PRAGMA application_id = 1752191828;
PRAGMA user_version = 3;
)";

// A thousand rows of blocks_old, in the order of their age, into blocks.
constexpr std::string_view kMoveSome = R"(
INSERT INTO blocks(tier, series, start, step, count, data)
  SELECT tier, series, start, step, count, data FROM blocks_old ORDER BY tier, start, series LIMIT 1000;
DELETE FROM blocks_old WHERE (tier, series, start) IN
  (SELECT tier, series, start FROM blocks_old ORDER BY tier, start, series LIMIT 1000);
)";

// Runs the statements of `parts` as one transaction; a failure rolls it back.
Status transaction(sql::Database& db, std::initializer_list<std::string_view> parts) {
    std::string text = "BEGIN IMMEDIATE;\n";
    for (const std::string_view part : parts) text += part;
    text += "COMMIT;\n";
    Status done = sql::exec(db, text.c_str());
    if (!done) (void)sql::exec(db, "ROLLBACK");
    return done;
}

// The rows of an earlier layout wait in `aside` (a table of ours renamed, never
// outside input) until moved: `moveSome` a transaction until none is left, so
// that the file grows by at most that much at a time and a stop in between
// goes on at the next open; then the table goes, with `after` in the same
// transaction. Nothing to do once it has gone.
Status moveAsideRows(sql::Database& db, std::string_view aside, std::string_view moveSome,
                     std::string_view after = {}) {
    const std::string name(aside);
    HOSTPULSE_TRY_ASSIGN(const std::int64_t moving,
                         sql::queryInt(db, "SELECT count(*) FROM sqlite_schema WHERE name = '" + name + "'"));
    if (moving == 0) return Status::ok();
    for (;;) {
        HOSTPULSE_TRY_ASSIGN(const std::int64_t left, sql::queryInt(db, "SELECT EXISTS(SELECT 1 FROM " + name + ")"));
        if (left == 0) break;
        HOSTPULSE_TRY(transaction(db, {moveSome}));
    }
    return transaction(db, {"DROP TABLE " + name + ";\n", after});
}

// The first files kept the blocks in a table ordered by its key (WITHOUT
// ROWID); they move to the rowid table at the next open, a thousand rows a
// transaction, so the file grows by at most that much at a time and a stop in
// between goes on where it was at the next open (the rows not yet moved wait
// in blocks_old). The version stays: the statements of an older hostpulse
// work on either table.
Status moveBlocksToRowidTable(sql::Database& db) {
    HOSTPULSE_TRY_ASSIGN(const std::int64_t keyOrdered,
                         sql::queryInt(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'blocks' AND "
                                           "sql LIKE '%WITHOUT ROWID%'"));
    if (keyOrdered != 0) HOSTPULSE_TRY(transaction(db, {"ALTER TABLE blocks RENAME TO blocks_old;\n", kBlocksTable}));
    return moveAsideRows(db, "blocks_old", kMoveSome, kBlocksByAge);
}

// Version 1 kept each process row's name and a floating-point CPU share. Its
// table is renamed aside and the version raised in one transaction (an older
// hostpulse then leaves the file alone); its rows move over twenty thousand
// at a time, oldest first, so the file grows by at most that much at a time
// and a stop in between goes on at the next open.
constexpr std::string_view kMoveSomeProcesses = R"(
CREATE TEMP TABLE process_batch AS
  SELECT * FROM process_minutes_old ORDER BY minute, list, rank LIMIT 20000;
INSERT OR IGNORE INTO process_names(name) SELECT name FROM temp.process_batch;
INSERT OR REPLACE INTO process_entries(minute, list, rank, pid, name_id, cpu_hundredths, memory_bytes)
  SELECT b.minute, b.list, b.rank, b.pid, n.id, CAST(round(b.cpu_percent * 100) AS INTEGER), b.memory_bytes
  FROM temp.process_batch b JOIN process_names n ON n.name = b.name;
DELETE FROM process_minutes_old WHERE (minute, list, rank) IN (SELECT minute, list, rank FROM temp.process_batch);
DROP TABLE temp.process_batch;
)";

Status moveProcessesToNamedRows(sql::Database& db, std::int64_t version) {
    if (version < 2) {
        HOSTPULSE_TRY(transaction(db, {"ALTER TABLE process_minutes RENAME TO process_minutes_old;\n",
                                       kProcessRowTables, "PRAGMA user_version = 2;\n"}));
    }
    return moveAsideRows(db, "process_minutes_old", kMoveSomeProcesses);
}

// Version 2 kept a row per process (process_entries). Its table is renamed
// aside and the version raised in one transaction; its rows move over a
// thousand minutes (twenty thousand rows) a transaction, oldest first, the two
// lists' processes of a rank joined into one process_ranks row, so that the
// file grows by at most that much at a time and a stop in between goes on at
// the next open. A row of no list or rank of this layout has no place and goes.
constexpr std::string_view kMoveSomeRanks = R"(
CREATE TEMP TABLE process_upto AS
  SELECT max(minute) AS minute FROM (SELECT DISTINCT minute FROM process_entries_old ORDER BY minute LIMIT 1000);
INSERT OR REPLACE INTO process_ranks(key, cpu_pid, cpu_name_id, cpu_hundredths, cpu_memory_bytes,
                                     memory_pid, memory_name_id, memory_cpu_hundredths, memory_memory_bytes)
  SELECT minute * 16 + rank,
         max(CASE list WHEN 0 THEN pid END), max(CASE list WHEN 0 THEN name_id END),
         max(CASE list WHEN 0 THEN cpu_hundredths END), max(CASE list WHEN 0 THEN memory_bytes END),
         max(CASE list WHEN 1 THEN pid END), max(CASE list WHEN 1 THEN name_id END),
         max(CASE list WHEN 1 THEN cpu_hundredths END), max(CASE list WHEN 1 THEN memory_bytes END)
  FROM process_entries_old
  WHERE minute <= (SELECT minute FROM temp.process_upto) AND list IN (0, 1) AND rank BETWEEN 0 AND 15
  GROUP BY minute, rank;
DELETE FROM process_entries_old WHERE minute <= (SELECT minute FROM temp.process_upto);
DROP TABLE temp.process_upto;
)";

Status moveProcessRowsToRanks(sql::Database& db) {
    HOSTPULSE_TRY_ASSIGN(const std::int64_t rows,
                         sql::queryInt(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'process_entries'"));
    if (rows != 0) {
        // The view of version 2 names process_entries: it goes first, and comes back over process_ranks.
        HOSTPULSE_TRY(transaction(db, {"DROP VIEW IF EXISTS process_minutes;\n"
                                       "ALTER TABLE process_entries RENAME TO process_entries_old;\n",
                                       kProcessRanks, kProcessView, "PRAGMA user_version = 3;\n"}));
    }
    return moveAsideRows(db, "process_entries_old", kMoveSomeRanks);
}

} // namespace

Result<sql::Statement> preparePutBlock(sql::Database& db) {
    return sql::prepareKept(db, "INSERT OR REPLACE INTO blocks(tier, series, start, step, count, data) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
}

Status putBlock(sql::Statement& put, int tier, std::int64_t series, std::int64_t start, std::int64_t step,
                std::size_t count, std::string_view data) {
    put.reset();
    HOSTPULSE_TRY(put.bind(1, static_cast<std::int64_t>(tier)));
    HOSTPULSE_TRY(put.bind(2, series));
    HOSTPULSE_TRY(put.bind(3, start));
    HOSTPULSE_TRY(put.bind(4, step));
    HOSTPULSE_TRY(put.bind(5, static_cast<std::int64_t>(count)));
    HOSTPULSE_TRY(put.bindBlob(6, data));
    return put.run();
}

Result<SchemaState> prepareSchema(sql::Database& db) {
    static_assert(kApplicationId == 1752191828 && kSchemaVersion == 3, "kOtherTables repeats both");
    HOSTPULSE_TRY_ASSIGN(const std::int64_t version, sql::queryInt(db, "PRAGMA user_version"));
    HOSTPULSE_TRY_ASSIGN(const std::int64_t application, sql::queryInt(db, "PRAGMA application_id"));
    HOSTPULSE_TRY_ASSIGN(const std::int64_t tables, sql::queryInt(db, "SELECT count(*) FROM sqlite_schema"));
    if (version == 0 && application == 0 && tables == 0) {
        if (Status created = transaction(
                db, {kOtherTables, kProcessNames, kProcessRanks, kProcessView, kBlocksTable, kBlocksByAge});
            !created) {
            return Result<SchemaState>::fail(created);
        }
        return Result<SchemaState>::of(SchemaState::Current);
    }
    if (application != kApplicationId) return Result<SchemaState>::of(SchemaState::Foreign);
    if (version > kSchemaVersion) return Result<SchemaState>::of(SchemaState::Newer);
    if (version < 1) return Result<SchemaState>::of(SchemaState::Foreign);
    HOSTPULSE_TRY(moveBlocksToRowidTable(db));
    HOSTPULSE_TRY(moveProcessesToNamedRows(db, version));
    HOSTPULSE_TRY(moveProcessRowsToRanks(db));
    return Result<SchemaState>::of(SchemaState::Current);
}

} // namespace hostpulse::archive
