#pragma once
// A thin wrapper over SQLite: a connection, prepared statements with every
// value bound, and errors as Status with SQLite's text and extended code.
#include <cstdint>
#include <string>
#include <string_view>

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
    sqlite3* handle_ = nullptr;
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
    Status failed(int code) const;
    sqlite3_stmt* handle_ = nullptr;
    sqlite3* db_ = nullptr;
};

// Prepares one statement (its text is always ours, never built from input).
Result<Statement> prepare(Database& db, std::string_view text);

// The single integer a query like "PRAGMA page_count" answers.
Result<std::int64_t> queryInt(Database& db, std::string_view text);

} // namespace hostpulse::archive::sql
