#pragma once
// The store's tables (docs/store.md describes them) and its version marks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive/sqlite.hpp"
#include "base/result.hpp"

namespace hostpulse::archive {

// PRAGMA user_version of the tables below; a file with a higher one was
// written by a newer hostpulse and is left alone.
inline constexpr std::int64_t kSchemaVersion = 3;
// PRAGMA application_id: "hpST", so `file` and other tools can tell the file.
inline constexpr std::int64_t kApplicationId = 0x68705354;

enum class SchemaState {
    Current, // ours, this version (created now if the file was empty)
    Newer,   // ours, of a newer version
    Foreign, // some other database
};

// A block's row, written whole (a row of the same key is replaced): the
// statement from preparePutBlock (the connection keeps it), run once per row.
Result<sql::Statement> preparePutBlock(sql::Database& db);
Status putBlock(sql::Statement& put, int tier, std::int64_t series, std::int64_t start, std::int64_t step,
                std::size_t count, std::string_view data);

// Creates the tables in an empty file, or tells what the file holds.
Result<SchemaState> prepareSchema(sql::Database& db);

} // namespace hostpulse::archive
