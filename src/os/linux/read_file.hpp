#pragma once
// Whole-file reads of small system files (/proc, /etc). Internal to the platform layer.
#include <cstddef>
#include <optional>
#include <string>

namespace hostpulse::os::posix {

// The file's bytes; nothing when it cannot be opened or read (errno tells why).
std::optional<std::string> readWholeFile(const char* path);

// The same into `text`, reusing its storage (for files read on every step);
// false when the file cannot be opened or read (errno tells why).
bool readWholeFileInto(const char* path, std::string& text);

// The same from an open file, read again from its start (a kept /proc file);
// the file stays open.
bool readWholeFileFrom(int fd, std::string& text);

// The same for a /proc file read again and again (every step): the calling
// thread keeps it open and reads it again from its start, sparing the open, the
// path's lookup and the kernel's buffer each time. A failed read closes it, and
// the next call opens it afresh. For a handful of fixed paths.
bool readKeptFile(const char* path, std::string& text);

// Up to `size` bytes of a small file (a sysfs attribute, /proc/<pid>/stat) at
// `path`, relative to the directory `dir` (AT_FDCWD: the working directory);
// the byte count, or -1 (errno tells why).
long readSmallFileAt(int dir, const char* path, char* buffer, std::size_t size);

} // namespace hostpulse::os::posix
