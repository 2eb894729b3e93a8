#pragma once
// A thin wrapper over SQLite: a connection, prepared statements with every
// value bound, and errors as Status with SQLite's text and extended code.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace hostpulse::archive::sql {

// An open connection; closed when it goes out of scope.
class Database {
public:
    Database() = default;
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isOpen() const { return handle_ != nullptr; }
    sqlite3* handle() const { return handle_; }
    void close();

private:
    friend struct Opener;
    friend struct Keeper;
    sqlite3* handle_ = nullptr;
    // The statements prepareKept made, by their text.
    std::vector<std::pair<std::string, sqlite3_stmt*>> kept_;
};

enum class OpenMode { ReadWriteCreate, ReadOnly };

// Why an open or a statement failed, beside its text.
enum class ErrorKind { None, CantOpen, NotADatabase, Corrupt, Full, ReadOnly, Busy, Other };

struct OpenResult {
    Database db;
    Status status;
    ErrorKind error = ErrorKind::None;
};

// Opens the file `path` (UTF-8); a busy database is waited for up to 5 s.
OpenResult open(const std::string& path, OpenMode mode);

// Runs statements that take no values (the schema, pragmas, BEGIN/COMMIT).
Status exec(Database& db, const char* text);

// The class of the connection's last error.
ErrorKind lastError(const Database& db);

// A prepared statement; finalised when it goes out of scope.
class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Values by position, from 1.
    Status bind(int index, std::int64_t value);
    Status bind(int index, double value);
    Status bindText(int index, std::string_view value);
    Status bindBlob(int index, std::string_view value);
    Status bindNull(int index);

    // One step: true with a row to read, false when done.
    Result<bool> step();
    // Runs to the end (a statement without rows).
    Status run();
    // Ready to run again with new values.
    void reset();

    std::int64_t columnInt(int index) const;
    double columnDouble(int index) const;
    std::string columnText(int index) const;
    std::string columnBlob(int index) const;
    bool columnIsNull(int index) const;

private:
    friend Result<Statement> prepare(Database& db, std::string_view text);
    friend Result<Statement> prepareKept(Database& db, std::string_view text);
    Status failed(int code) const;
    void release();
    sqlite3_stmt* handle_ = nullptr;
    sqlite3* db_ = nullptr;
    bool kept_ = false; // the connection's: reset, not finalised, when done with
};

// Prepares one statement (its text is always ours, never built from input).
Result<Statement> prepare(Database& db, std::string_view text);

// The same, prepared once per connection and kept until it closes: a
// statement run again and again (every flush) is not parsed again. The
// Statement handed out lends it; it is reset, its values cleared, when the
// Statement goes out of scope, so that it holds no read of the file between
// uses. One use of a text at a time.
Result<Statement> prepareKept(Database& db, std::string_view text);

// A statement that takes no values and gives no rows, kept as above (BEGIN,
// COMMIT, a pragma run every flush).
Status runKept(Database& db, std::string_view text);

// The single integer a query like "PRAGMA page_count" answers.
Result<std::int64_t> queryInt(Database& db, std::string_view text);
// The same through a kept statement.
Result<std::int64_t> queryKeptInt(Database& db, std::string_view text);

} // namespace hostpulse::archive::sql
