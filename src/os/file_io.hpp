#pragma once
// Whole-file operations on small files (configuration, history). Error texts
// name the operation and the path as given: "open json/config.json: " + the
// system's message.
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

struct RemoveOutcome {
    bool removed = false;   // something was there and is gone
    bool notFound = false;  // nothing of that name (or a missing directory on the way)
    std::optional<std::string> error; // any other failure: "remove PATH: message"
};

// Removes a file (also one marked read-only) or an empty directory.
RemoveOutcome removePath(const std::string& path);

} // namespace hostpulse::os
