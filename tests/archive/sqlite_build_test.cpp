// The SQLite each build links (Debian's library on Linux, the pinned amalgamation inside
// the Windows exe) works as the archive needs it: a file on disk in WAL mode, whole
// transactions, blobs byte for byte, and connections usable from any thread.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/standin.hpp"

namespace {

namespace fs = std::filesystem;

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

Db openDb(const fs::path& file) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(utf8(file).c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Db db(raw);
    EXPECT_EQ(rc, SQLITE_OK) << (raw != nullptr ? sqlite3_errmsg(raw) : "out of memory");
    return rc == SQLITE_OK ? std::move(db) : Db{};
}

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error != nullptr ? error : "");
    sqlite3_free(error);
}

Stmt prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &raw, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
    return Stmt(raw);
}

// The first column of the one row `sql` answers, as text.
std::string queryText(sqlite3* db, const char* sql) {
    const Stmt stmt = prepare(db, sql);
    if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW) return "(no row: " + std::string(sqlite3_errmsg(db)) + ")";
    const auto* text = sqlite3_column_text(stmt.get(), 0);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "(null)";
}

// Every byte value, then a run longer than a page, so nothing stops at a NUL or a page.
std::vector<unsigned char> sampleBlob() {
    std::vector<unsigned char> blob;
    for (int i = 0; i < 256; ++i) blob.push_back(static_cast<unsigned char>(i));
    for (std::size_t i = 0; i < 10000; ++i) blob.push_back(static_cast<unsigned char>((i * 7919U) % 251U));
    return blob;
}

void insertBlob(sqlite3* db, int id, const std::vector<unsigned char>& blob) {
    const Stmt insert = prepare(db, "INSERT INTO blocks(id, data) VALUES (?1, ?2)");
    ASSERT_TRUE(insert);
    sqlite3_bind_int(insert.get(), 1, id);
    sqlite3_bind_blob(insert.get(), 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert.get()), SQLITE_DONE) << sqlite3_errmsg(db);
}

// The blob stored under `id`, or nothing when there is no such row.
std::optional<std::vector<unsigned char>> readBlob(sqlite3* db, int id) {
    const Stmt select = prepare(db, "SELECT data FROM blocks WHERE id = ?1");
    if (!select) return std::nullopt;
    sqlite3_bind_int(select.get(), 1, id);
    if (sqlite3_step(select.get()) != SQLITE_ROW) return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(select.get(), 0));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(select.get(), 0));
    return std::vector<unsigned char>(bytes, bytes + size);
}

TEST(SqliteBuild, HeaderAndLibraryAreTheSameRelease) {
    // A header from one release and a library from another would compile and then misbehave.
    EXPECT_EQ(sqlite3_libversion_number(), SQLITE_VERSION_NUMBER);
    EXPECT_STREQ(sqlite3_libversion(), SQLITE_VERSION);
    EXPECT_STREQ(sqlite3_sourceid(), SQLITE_SOURCE_ID);
    // The oldest release either build may have: Debian 12's.
    EXPECT_GE(sqlite3_libversion_number(), 3040001);
}

TEST(SqliteBuild, ConnectionsMayBeUsedFromAnyThread) {
    EXPECT_EQ(sqlite3_threadsafe(), 1); // serialized
    EXPECT_EQ(sqlite3_compileoption_used("THREADSAFE=1"), 1);
}

#ifdef _WIN32
TEST(SqliteBuild, TheCompiledInCopyHasTheOptionsItWasBuiltWith) {
    for (const char* option : {"OMIT_LOAD_EXTENSION", "DQS=0", "OMIT_DEPRECATED"}) {
        EXPECT_EQ(sqlite3_compileoption_used(option), 1) << option;
    }
}
#endif

TEST(SqliteBuild, AFileInWalModeKeepsCommittedTransactionsOnly) {
    const hostpulse::test::TempDir dir;
    const fs::path file = dir.path() / "smoke.db";
    const auto blob = sampleBlob();
    {
        const Db db = openDb(file);
        ASSERT_TRUE(db);
        EXPECT_EQ(queryText(db.get(), "PRAGMA journal_mode=WAL"), "wal");
        exec(db.get(), "PRAGMA synchronous=NORMAL");
        exec(db.get(), "CREATE TABLE blocks(id INTEGER PRIMARY KEY, data BLOB NOT NULL)");

        exec(db.get(), "BEGIN IMMEDIATE");
        insertBlob(db.get(), 1, blob);
        exec(db.get(), "COMMIT");
        EXPECT_TRUE(fs::exists(fs::path(file) += "-wal"));

        exec(db.get(), "BEGIN IMMEDIATE");
        insertBlob(db.get(), 2, blob);
        exec(db.get(), "ROLLBACK");

        // A second connection to the same file, while the first is open, reads from the WAL.
        const Db reader = openDb(file);
        ASSERT_TRUE(reader);
        EXPECT_EQ(readBlob(reader.get(), 1), blob);
    }
    // After both close, a new connection finds the file still in WAL mode and only the
    // committed row.
    const Db db = openDb(file);
    ASSERT_TRUE(db);
    EXPECT_EQ(queryText(db.get(), "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(queryText(db.get(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(readBlob(db.get(), 1), blob);
    EXPECT_EQ(readBlob(db.get(), 2), std::nullopt);
}

} // namespace
