/*
 * Reads, compares, writes, renames and removes files by path; a handle opened here is closed
 * before the call returns. Stamps of volume, file index, size and last-write time link the calls:
 * a caller can hand one back to writeAtIfUnchanged, which writes only while the file still matches
 * and returns the next stamp. Failures name the operation, the path and the system's message, with
 * the error code saved before CloseHandle can replace it.
 */
#include "os/file_io.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "os/windows/wide.hpp"

namespace hostpulse::os {
namespace {

std::string failure(const char* op, const std::string& path, DWORD err) {
    return std::string(op) + " " + path + ": " + windows::systemMessage(err);
}

// An unreachable network path counts as missing too, so removePath reports notFound for it, not an
// error.
bool isNotFound(DWORD err) {
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_BAD_NETPATH;
}

} // namespace

Result<std::string> readWholeFile(const std::string& path) {
    HANDLE h = CreateFileW(windows::widen(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Result<std::string>::fail(failure("open", path, GetLastError()));
    std::string data;
    LARGE_INTEGER size{};
    // The size only spares regrowing the string. The loop reads until ReadFile gives 0 bytes, so a
    // file that grows or shrinks meanwhile is still read to its end.
    if (GetFileSizeEx(h, &size) && size.QuadPart > 0) data.reserve(static_cast<size_t>(size.QuadPart));
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            DWORD err = GetLastError();
            CloseHandle(h);
            return Result<std::string>::fail(failure("read", path, err));
        }
        if (n == 0) break;
        data.append(buf, n);
    }
    CloseHandle(h);
    return Result<std::string>::of(std::move(data));
}

// Compares in blocks of 64 KiB without loading the whole file and stops at the first difference. A
// size that differs or can't be read gives false, not a failure; an empty file holds empty bytes.
Result<bool> fileHolds(const std::string& path, std::string_view bytes) {
    HANDLE h = CreateFileW(windows::widen(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Result<bool>::fail(failure("open", path, GetLastError()));
    LARGE_INTEGER size{};
    bool same = GetFileSizeEx(h, &size) && static_cast<unsigned long long>(size.QuadPart) == bytes.size();
    size_t at = 0;
    char buf[65536];
    while (same) {
        DWORD n = 0;
        if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            DWORD err = GetLastError();
            CloseHandle(h);
            return Result<bool>::fail(failure("read", path, err));
        }
        if (n == 0) break;
        // While same holds, at is no larger than bytes.size(), so the subtraction can't wrap.
        // Testing n first keeps memcmp inside bytes if the file has grown since the size check.
        same = n <= bytes.size() - at && std::memcmp(buf, bytes.data() + at, n) == 0;
        at += n;
    }
    CloseHandle(h);
    // A file cut short meanwhile ends the loop with same still true, so the count must match too.
    return Result<bool>::of(same && at == bytes.size());
}

Status writeWholeFile(const std::string& path, std::string_view bytes) {
    // CREATE_ALWAYS empties an existing file at once, so a write that fails later leaves part of
    // the new content and none of the old.
    HANDLE h = CreateFileW(windows::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Status::fail(failure("open", path, GetLastError()));
    size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile counts in a DWORD, so larger content goes in pieces of at most 1 GiB, and done
        // moves on by what was really written.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr)) {
            DWORD err = GetLastError();
            CloseHandle(h);
            return Status::fail(failure("write", path, err));
        }
        done += n;
    }
    CloseHandle(h);
    return Status::ok();
}

namespace {

std::int64_t fileTime(const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

Result<FileStamp> stampOpen(HANDLE h, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return Result<FileStamp>::fail(failure("stat", path, GetLastError()));
    FileStamp s;
    s.device = info.dwVolumeSerialNumber;
    // A file put in place of another under the same name normally has a different index, so the
    // stamp can differ even at equal size and time.
    s.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    s.writeTime = fileTime(info.ftLastWriteTime);
    return Result<FileStamp>::of(s);
}

// The last-write time may settle only when the writing handle is closed, so
// a stamp after a write is taken through a handle of its own.
Result<FileStamp> stampByPath(const std::string& path) {
    HANDLE h = CreateFileW(windows::widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Result<FileStamp>::fail(failure("stat", path, GetLastError()));
    auto stamp = stampOpen(h, path);
    CloseHandle(h);
    return stamp;
}

Status writeAllAt(HANDLE h, const std::string& path, std::string_view bytes, std::int64_t offset) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        OVERLAPPED at{};
        // Each call carries its own position in two halves, so no seek is needed: position
        // 4294967301 gives OffsetHigh 1 and Offset 5.
        const auto position = static_cast<std::uint64_t>(offset) + done;
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD n = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &n, &at))
            return Status::fail(failure("write", path, GetLastError()));
        done += n;
    }
    return Status::ok();
}

} // namespace

Result<FileStamp> stampFile(const std::string& path) { return stampByPath(path); }

Result<FileStamp> writeWholeFileStamped(const std::string& path, std::string_view bytes) {
    if (Status written = writeWholeFile(path, bytes); !written) return Result<FileStamp>::fail(written);
    return stampByPath(path);
}

// Overwrites in place and never shortens the file: 4 bytes at offset 8 of a 10-byte file leave 12
// bytes. A failed write may leave some of the bytes in place.
Result<FileStamp> writeAtIfUnchanged(const std::string& path, const FileStamp& expected, std::int64_t offset,
                                     std::string_view bytes) {
    // The stamp check and the write share this handle, so both concern the same file. Without
    // FILE_SHARE_DELETE, nobody can rename or delete it while the handle is open.
    HANDLE h = CreateFileW(windows::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Result<FileStamp>::fail(failure("open", path, GetLastError()));
    auto before = stampOpen(h, path);
    if (!before || !(before.value() == expected)) {
        CloseHandle(h);
        return Result<FileStamp>::fail(before ? "write " + path + ": the file has changed" : before.message());
    }
    Status written = writeAllAt(h, path, bytes, offset);
    CloseHandle(h);
    if (!written) return Result<FileStamp>::fail(written);
    return stampByPath(path);
}

RemoveOutcome removePath(const std::string& path) {
    RemoveOutcome out;
    const std::wstring wide = windows::widen(path);
    if (DeleteFileW(wide.c_str())) {
        out.removed = true;
        return out;
    }
    DWORD err = GetLastError();
    // DeleteFileW gives this same error for a directory and for a read-only file, so the
    // attributes decide what to try next. RemoveDirectoryW takes only an empty directory.
    if (err == ERROR_ACCESS_DENIED) {
        DWORD attrs = GetFileAttributesW(wide.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if (RemoveDirectoryW(wide.c_str())) {
                out.removed = true;
                return out;
            }
            err = GetLastError();
        } else if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0) {
            // A read-only file is removed all the same.
            SetFileAttributesW(wide.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
            if (DeleteFileW(wide.c_str())) {
                out.removed = true;
                return out;
            }
            err = GetLastError();
            // The file stays after all, so it gets its read-only mark back; err was saved first
            // because this call may change the last error.
            SetFileAttributesW(wide.c_str(), attrs);
        }
    }
    if (isNotFound(err)) {
        out.notFound = true;
        return out;
    }
    out.error = failure("remove", path, err);
    return out;
}

} // namespace hostpulse::os

namespace hostpulse::os {

// With no flags, the move fails if the target exists, and a file is not copied to another volume.
Status renamePath(const std::string& from, const std::string& to) {
    if (MoveFileExW(windows::widen(from).c_str(), windows::widen(to).c_str(), 0)) return Status::ok();
    return Status::fail(failure("rename", from, GetLastError()));
}

} // namespace hostpulse::os
