#pragma once
// A file that only grows, such as a service's log: opened for appending
// (created when missing) and written in whole pieces; and the rename that sets
// a full one aside. The file can be renamed while it is open (on Windows it is
// opened with delete sharing), so that its writer never has to close it first.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace hostpulse::os {

// An open file, closed when it goes. Writes go to its end, whoever else writes.
struct AppendFile {
    std::intptr_t native = -1; // descriptor or HANDLE; -1 for none
    std::uint64_t sizeAtOpen = 0;

    AppendFile() = default;
    ~AppendFile();
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
};

// Opens `path` for appending, creating it (permission bits 0666 less the
// creation mask) when missing; its size then is in sizeAtOpen.
// Fails with "open PATH: message".
Result<AppendFile> openAppendFile(const std::string& path);

// Writes all of `bytes` at the end of the file. Fails with "write: message".
Status appendToFile(AppendFile& file, std::string_view bytes);

// Renames the file `from` to `to`, replacing a file of that name; also while
// `from` is open as an AppendFile. Fails with "rename FROM TO: message".
Status renameReplacing(const std::string& from, const std::string& to);

} // namespace hostpulse::os
