/*
 * Wraps the SQLite C API in owning types: a Database holds the connection, a Statement a prepared
 * query, and failures come back as a Status or Result with SQLite's message and code. A statement
 * from prepare is finalised with its Statement; one from prepareKept belongs to the Database,
 * which keeps it by its text until close, and the Statement only borrows it. Callers prepare,
 * bind, then step and read columns, or run; reset must come before binding again.
 */
#include "archive/sqlite.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace hostpulse::archive::sql {
namespace {

// The text comes from the connection's last error, so call this before anything else uses the
// connection. Without a connection only the general text of `code` is available.
std::string errorText(sqlite3* db, int code) {
    const int extended = db ? sqlite3_extended_errcode(db) : code;
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return std::string(text ? text : sqlite3_errstr(code)) + " (SQLite code " + std::to_string(extended) + ")";
}

ErrorKind kindOfCode(int code) {
    // The low byte of an extended code is its primary code: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff is
    // 5, SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_OK: return ErrorKind::None;
    case SQLITE_CANTOPEN: return ErrorKind::CantOpen;
    case SQLITE_NOTADB: return ErrorKind::NotADatabase;
    case SQLITE_CORRUPT: return ErrorKind::Corrupt;
    case SQLITE_FULL: return ErrorKind::Full;
    case SQLITE_READONLY: return ErrorKind::ReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ErrorKind::Busy;
    default: return ErrorKind::Other;
    }
}

} // namespace

struct Opener {
    static void set(Database& db, sqlite3* handle) { db.handle_ = handle; }
};

struct Keeper {
    static std::vector<std::pair<std::string, sqlite3_stmt*>>& kept(Database& db) { return db.kept_; }
};

Database::~Database() { close(); }

// The kept statements move together with the connection they were prepared on. The source is left
// with a null handle, so its close() does nothing.
Database::Database(Database&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), kept_(std::exchange(other.kept_, {})) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        kept_ = std::exchange(other.kept_, {});
    }
    return *this;
}

// Kept statements are finalised here, so a Statement from prepareKept must be gone before its
// Database closes or is assigned to: its release() would reset a finalised handle.
void Database::close() {
    for (const auto& [text, statement] : kept_) sqlite3_finalize(statement);
    kept_.clear();
    // Every other statement is finalised by its owner first; close_v2 waits for any that is not.
    if (handle_) sqlite3_close_v2(std::exchange(handle_, nullptr));
}

OpenResult open(const std::string& path, OpenMode mode) {
    OpenResult out;
    sqlite3* handle = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use it at
    // the same time.
    const int flags = (mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    const int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (code != SQLITE_OK) {
        // A failed open can still yield a handle, which holds the error text and has to be closed;
        // the text is therefore read first. Closing a null handle does nothing.
        out.status = Status::fail("open " + path + ": " + errorText(handle, code));
        out.error = kindOfCode(code);
        sqlite3_close_v2(handle);
        return out;
    }
    sqlite3_extended_result_codes(handle, 1);
    // A call that meets another connection's lock retries for up to 5 seconds before it reports
    // SQLITE_BUSY.
    sqlite3_busy_timeout(handle, 5000);
    Opener::set(out.db, handle);
    return out;
}

// Runs several statements in turn and stops at the first failure. A BEGIN that already ran stays
// open then, which is why the schema's transaction() sends a ROLLBACK.
Status exec(Database& db, const char* text) {
    char* message = nullptr;
    const int code = sqlite3_exec(db.handle(), text, nullptr, nullptr, &message);
    if (code == SQLITE_OK) return Status::ok();
    sqlite3_free(message);
    return Status::fail(errorText(db.handle(), code));
}

// Tells about the connection's latest failed call, so ask before making another one.
ErrorKind lastError(const Database& db) {
    return db.handle() ? kindOfCode(sqlite3_extended_errcode(db.handle())) : ErrorKind::CantOpen;
}

Statement::~Statement() { release(); }

Statement::Statement(Statement&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), db_(std::exchange(other.db_, nullptr)),
      kept_(std::exchange(other.kept_, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, nullptr);
        db_ = std::exchange(other.db_, nullptr);
        kept_ = std::exchange(other.kept_, false);
    }
    return *this;
}

// Resetting a kept statement ends its read and drops its bindings, so the next prepareKept of that
// text finds it fresh. The null handle makes a second release() harmless.
void Statement::release() {
    if (!handle_) return;
    if (kept_) {
        reset();
    } else {
        sqlite3_finalize(handle_);
    }
    handle_ = nullptr;
}

Status Statement::failed(int code) const { return Status::fail(errorText(db_, code)); }

Status Statement::bind(int index, std::int64_t value) {
    const int code = sqlite3_bind_int64(handle_, index, value);
    return code == SQLITE_OK ? Status::ok() : failed(code);
}

Status Statement::bind(int index, double value) {
    const int code = sqlite3_bind_double(handle_, index, value);
    return code == SQLITE_OK ? Status::ok() : failed(code);
}

Status Statement::bindText(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` need not outlive the call.
    const int code = sqlite3_bind_text64(handle_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return code == SQLITE_OK ? Status::ok() : failed(code);
}

Status Statement::bindBlob(int index, std::string_view value) {
    // A zero-length blob is still a blob, never NULL.
    const int code = value.empty() ? sqlite3_bind_zeroblob(handle_, index, 0)
                                   : sqlite3_bind_blob64(handle_, index, value.data(), value.size(), SQLITE_TRANSIENT);
    return code == SQLITE_OK ? Status::ok() : failed(code);
}

Status Statement::bindNull(int index) {
    const int code = sqlite3_bind_null(handle_, index);
    return code == SQLITE_OK ? Status::ok() : failed(code);
}

Result<bool> Statement::step() {
    const int code = sqlite3_step(handle_);
    if (code == SQLITE_ROW) return Result<bool>::of(true);
    if (code == SQLITE_DONE) return Result<bool>::of(false);
    return Result<bool>::fail(failed(code));
}

// Steps to the end and discards the rows. The statement is not reset afterwards, so putBlock calls
// reset() before it binds the next row.
Status Statement::run() {
    for (;;) {
        auto row = step();
        HOSTPULSE_TRY(row);
        if (!row.value()) return Status::ok();
    }
}

void Statement::reset() {
    // The code returned here only repeats the last step's failure, which step() has already
    // reported. Bindings survive a reset, so they are cleared separately and read as NULL until
    // bound again.
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
}

// NULL reads as 0. min() over no rows gives one row holding NULL, so oldest() asks columnIsNull
// first.
std::int64_t Statement::columnInt(int index) const { return sqlite3_column_int64(handle_, index); }

double Statement::columnDouble(int index) const { return sqlite3_column_double(handle_, index); }

std::string Statement::columnText(int index) const {
    const auto* text = sqlite3_column_text(handle_, index);
    // Asked after the text, since fetching that may convert the value and change its length.
    const int size = sqlite3_column_bytes(handle_, index);
    if (!text) return {};
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

std::string Statement::columnBlob(int index) const {
    const void* data = sqlite3_column_blob(handle_, index);
    const int size = sqlite3_column_bytes(handle_, index);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL; both become an
    // empty string here.
    if (!data) return {};
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

bool Statement::columnIsNull(int index) const { return sqlite3_column_type(handle_, index) == SQLITE_NULL; }

Result<Statement> prepare(Database& db, std::string_view text) {
    Statement s;
    // Only the first statement in `text` is compiled; anything after it is ignored.
    const int code = sqlite3_prepare_v2(db.handle(), text.data(), static_cast<int>(text.size()), &s.handle_, nullptr);
    if (code != SQLITE_OK) return Result<Statement>::fail(errorText(db.handle(), code));
    s.db_ = db.handle();
    return Result<Statement>::of(std::move(s));
}

Result<Statement> prepareKept(Database& db, std::string_view text) {
    auto& kept = Keeper::kept(db);
    Statement s;
    // Matched by exact text, and each text has one handle. Two live Statements of the same text
    // would share it, and releasing one would reset the other. Entries stay until close, so values
    // belong in bindings, not in the text.
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& entry) { return entry.first == text; });
    if (found != kept.end()) {
        s.handle_ = found->second;
    } else {
        const int code = sqlite3_prepare_v3(db.handle(), text.data(), static_cast<int>(text.size()),
                                            SQLITE_PREPARE_PERSISTENT, &s.handle_, nullptr);
        if (code != SQLITE_OK) return Result<Statement>::fail(errorText(db.handle(), code));
        kept.emplace_back(std::string(text), s.handle_);
    }
    s.db_ = db.handle();
    s.kept_ = true;
    return Result<Statement>::of(std::move(s));
}

Status runKept(Database& db, std::string_view text) {
    HOSTPULSE_TRY_ASSIGN(Statement s, prepareKept(db, text));
    return s.run();
}

namespace {

Result<std::int64_t> firstInt(Statement& s, std::string_view text) {
    HOSTPULSE_TRY_ASSIGN(const bool row, s.step());
    // `text` serves only this message; a query that gives no row is a failure, not 0.
    if (!row) return Result<std::int64_t>::fail(std::string(text) + ": no row");
    return Result<std::int64_t>::of(s.columnInt(0));
}

} // namespace

Result<std::int64_t> queryInt(Database& db, std::string_view text) {
    HOSTPULSE_TRY_ASSIGN(Statement s, prepare(db, text));
    return firstInt(s, text);
}

// For queries asked repeatedly, such as the page counts that fitBudget reads before each drop: the
// text is compiled once per connection.
Result<std::int64_t> queryKeptInt(Database& db, std::string_view text) {
    HOSTPULSE_TRY_ASSIGN(Statement s, prepareKept(db, text));
    return firstInt(s, text);
}

} // namespace hostpulse::archive::sql
