#pragma once
// Whole-file operations on small files (configuration, history). Error texts
// name the operation and the path as given: "open json/config.json: " + the
// system's message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace hostpulse::os {

// Reads the whole file.
Result<std::string> readWholeFile(const std::string& path);

// Whether the file holds exactly `bytes`, compared block by block without
// reading the whole file into memory. Fails when the file cannot be opened or read.
Result<bool> fileHolds(const std::string& path, std::string_view bytes);

// Opens the file for reading and writing, creating it with permission bits 0666
// (less the creation mask; on Windows: not read-only) and cutting it to length 0,
// then writes `bytes` in one write and closes it.
Status writeWholeFile(const std::string& path, std::string_view bytes);

// What tells one state of a file from another without reading it: which file
// the path names (device and index), its size and its last-write time (and on
// Linux its status-change time, which no one can set back).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    std::int64_t size = 0;
    std::int64_t writeTime = 0;  // system units
    std::int64_t changeTime = 0; // system units; 0 where the system keeps none
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file `path` names now.
Result<FileStamp> stampFile(const std::string& path);

// writeWholeFile, then the stamp of what it wrote.
Result<FileStamp> writeWholeFileStamped(const std::string& path, std::string_view bytes);

// Writes `bytes` at `offset` into the existing file, in one positional write,
// only if its stamp is still `expected`; the file is neither created nor cut.
// Returns the stamp afterwards. Fails when the file is missing, cannot be
// opened for writing, has changed, or the write fails (the file may then be
// partly written).
Result<FileStamp> writeAtIfUnchanged(const std::string& path, const FileStamp& expected, std::int64_t offset,
                                     std::string_view bytes);

struct RemoveOutcome {
    bool removed = false;             // something was there and is gone
    bool notFound = false;            // nothing of that name (or a missing directory on the way)
    std::optional<std::string> error; // any other failure: "remove PATH: message"
};

// Removes a file (also one marked read-only) or an empty directory.
RemoveOutcome removePath(const std::string& path);

// Gives the file `from` the name `to` (on the same volume); fails when `to`
// exists on Windows, and replaces it elsewhere.
Status renamePath(const std::string& from, const std::string& to);

} // namespace hostpulse::os
