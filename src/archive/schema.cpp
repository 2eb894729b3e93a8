#include "archive/schema.hpp"

#include <string>

namespace hostpulse::archive {
namespace {

constexpr const char* kCreate = R"(
BEGIN IMMEDIATE;
CREATE TABLE series(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, scale REAL NOT NULL);
CREATE TABLE blocks(tier INTEGER NOT NULL, series INTEGER NOT NULL, start INTEGER NOT NULL,
                    step INTEGER NOT NULL, count INTEGER NOT NULL, data BLOB NOT NULL,
                    PRIMARY KEY(tier, series, start)) WITHOUT ROWID;
CREATE INDEX blocks_by_age ON blocks(tier, start);
CREATE TABLE process_minutes(minute INTEGER NOT NULL, list INTEGER NOT NULL, rank INTEGER NOT NULL,
                             pid INTEGER NOT NULL, name TEXT NOT NULL, cpu_percent REAL NOT NULL,
                             memory_bytes INTEGER NOT NULL,
                             PRIMARY KEY(minute, list, rank)) WITHOUT ROWID;
CREATE TABLE events(time REAL NOT NULL, kind TEXT NOT NULL, body TEXT NOT NULL);
CREATE INDEX events_by_time ON events(time);
PRAGMA application_id = 1752191828;
PRAGMA user_version = 1;
COMMIT;
)";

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
    static_assert(kApplicationId == 1752191828 && kSchemaVersion == 1, "kCreate repeats both");
    HOSTPULSE_TRY_ASSIGN(const std::int64_t version, sql::queryInt(db, "PRAGMA user_version"));
    HOSTPULSE_TRY_ASSIGN(const std::int64_t application, sql::queryInt(db, "PRAGMA application_id"));
    HOSTPULSE_TRY_ASSIGN(const std::int64_t tables, sql::queryInt(db, "SELECT count(*) FROM sqlite_schema"));
    if (version == 0 && application == 0 && tables == 0) {
        Status created = sql::exec(db, kCreate);
        if (!created) {
            (void)sql::exec(db, "ROLLBACK");
            return Result<SchemaState>::fail(created);
        }
        return Result<SchemaState>::of(SchemaState::Current);
    }
    if (application != kApplicationId) return Result<SchemaState>::of(SchemaState::Foreign);
    if (version > kSchemaVersion) return Result<SchemaState>::of(SchemaState::Newer);
    if (version < 1) return Result<SchemaState>::of(SchemaState::Foreign);
    return Result<SchemaState>::of(SchemaState::Current);
}

} // namespace hostpulse::archive
