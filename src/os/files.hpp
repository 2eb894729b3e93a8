#pragma once
// Read-only access to files and directories, for serving them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::os {

// The separator between the elements of a path on this system.
char pathSeparator();

enum class OpenFailure { None, NotFound, AccessDenied, Other };

enum class FileKind { Regular, Directory, Other };

struct FileStatus {
    FileKind kind = FileKind::Other;
    std::int64_t size = 0;
    bool hasModTime = false;     // false when the system keeps no time
    std::int64_t modSeconds = 0; // Unix seconds (floor)
    std::int64_t modNanos = 0;   // 0..999,999,999 on top of modSeconds
    // Which file it is and who may read it, where the system tells (else 0): an
    // open file is still the one a path names while these stay the same.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// A status, or the class of its failure with the system's text.
struct StatResult {
    FileStatus status;
    OpenFailure failure = OpenFailure::None;
    std::string error;
};

struct DirEntry {
    std::string name; // UTF-8 on Windows, the bytes as stored elsewhere
    bool isDirectory = false;
};

struct OpenResult;

// An open file or directory; closed when it goes out of scope.
class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool isOpen() const;

    StatResult status() const;
    // Moves the position to `offset` bytes from the start.
    Status seek(std::int64_t offset);
    // Reads up to `size` bytes from `offset` bytes after the start; 0 at the
    // end. Readers of one handle at different offsets do not disturb each other
    // (on Windows the position moves too).
    Result<std::size_t> readAt(char* buf, std::size_t size, std::int64_t offset);
    // All entries of an open directory ("." and ".." excluded), in no order.
    Result<std::vector<DirEntry>> readDirectory();
    // The system's descriptor or handle, for the platform layer's own calls.
    std::intptr_t nativeHandle() const { return handle_; }

private:
    friend OpenResult openForReading(std::string path);
    std::intptr_t handle_ = -1;
    std::string path_;
};

struct OpenResult {
    FileHandle file;
    OpenFailure failure = OpenFailure::None;
    std::string error; // the system's text for a failure
};

// Opens a file or a directory for reading.
OpenResult openForReading(std::string path);

// The status of what `path` names, following links.
StatResult statPath(const std::string& path);

} // namespace hostpulse::os
