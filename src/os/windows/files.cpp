/*
 * Opens files and directories for reading and reports their kind, size and modification time.
 * openForReading fills a FileHandle with the system handle and its path; reads and status then go
 * through the handle, while a directory listing goes by the stored path. Status by handle and
 * status by path both pass through fromAttributes, so size and time are converted alike. Failures
 * come back as text, and for open and stat also as a kind that callers can branch on.
 */
#include "os/files.hpp"

#include <utility>

#include <windows.h>

#include "os/windows/wide.hpp"

namespace hostpulse::os {

char pathSeparator() { return '\\'; }

namespace {

using windows::narrow;
using windows::widen;

std::string errorText(DWORD code) { return windows::systemMessage(code); }

OpenFailure classify(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return OpenFailure::NotFound;
    case ERROR_ACCESS_DENIED: return OpenFailure::AccessDenied;
    default: return OpenFailure::Other;
    }
}

StatResult statFailure(const std::string& what, DWORD code) {
    StatResult r;
    r.failure = classify(code);
    r.error = what + ": " + errorText(code);
    return r;
}

// 100-nanosecond units since 1601-01-01 to Unix seconds and nanoseconds.
void setModTime(FileStatus& st, FILETIME ft) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (ticks == 0) return;                                  // no time recorded
    constexpr std::int64_t kEpochTicks = 116444736000000000; // 1970-01-01 in those units
    const std::int64_t rel = static_cast<std::int64_t>(ticks) - kEpochTicks;
    std::int64_t sec = rel / 10000000;
    std::int64_t rem = rel % 10000000;
    // Division rounds toward zero, so times before 1970 are shifted to keep the nanoseconds
    // non-negative: one tick before the epoch gives sec 0 and rem -1, which become -1 second and
    // 999999900 nanoseconds.
    if (rem < 0) {
        rem += 10000000;
        --sec;
    }
    st.hasModTime = true;
    st.modSeconds = sec;
    st.modNanos = rem * 100;
}

StatResult fromAttributes(DWORD attrs, DWORD sizeHigh, DWORD sizeLow, FILETIME mtime) {
    StatResult r;
    r.status.kind = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory
                    : (attrs & FILE_ATTRIBUTE_DEVICE)  ? FileKind::Other
                                                       : FileKind::Regular;
    r.status.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow);
    setModTime(r.status, mtime);
    return r;
}

// The C runtime hands an OS handle over as an intptr_t; turning it back is the documented way.
HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); } // NOLINT(performance-no-int-to-ptr)

} // namespace

// The value -1 marks a handle that isn't open; it equals INVALID_HANDLE_VALUE as an integer, and
// every close here is guarded by it.
FileHandle::~FileHandle() {
    if (handle_ != -1) CloseHandle(handleOf(handle_));
}

FileHandle::FileHandle(FileHandle&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    // The source must give up the handle, or both destructors would close it.
    other.handle_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(handleOf(handle_));
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

bool FileHandle::isOpen() const { return handle_ != -1; }

StatResult FileHandle::status() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handleOf(handle_), &info)) return statFailure("stat " + path_, GetLastError());
    StatResult r = fromAttributes(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime);
    // The attributes alone can show a pipe or another device as a plain file, so the handle's own
    // type has the last word.
    if (r.status.kind == FileKind::Regular && GetFileType(handleOf(handle_)) != FILE_TYPE_DISK) {
        r.status.kind = FileKind::Other;
    }
    return r;
}

// Reads at the given offset wherever the file pointer stands, and returns 0 at the end of the file
// or when a pipe's other end has closed. One call asks for at most 1 GiB and may return less than
// size, so a caller that needs everything must go on from offset plus the returned count.
Result<std::size_t> FileHandle::readAt(char* buf, std::size_t size, std::int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!::ReadFile(handleOf(handle_), buf, want, &got, &at)) {
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return Result<std::size_t>::of(0);
        return Result<std::size_t>::fail("read " + path_ + ": " + errorText(code));
    }
    return Result<std::size_t>::of(got);
}

Status FileHandle::seek(std::int64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    if (!SetFilePointerEx(handleOf(handle_), to, nullptr, FILE_BEGIN)) {
        return Status::fail("seek " + path_ + ": " + errorText(GetLastError()));
    }
    return Status::ok();
}

Result<std::vector<DirEntry>> FileHandle::readDirectory() {
    using R = Result<std::vector<DirEntry>>;
    WIN32_FIND_DATAW data{};
    const std::wstring pattern = widen(path_) + L"\\*";
    // The search goes by name and not through the open handle, so it lists whatever directory the
    // path names now. FindExInfoBasic leaves out the short 8.3 names, which aren't used here.
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return R::of({}); // an empty directory
        return R::fail("readdir " + path_ + ": " + errorText(code));
    }
    std::vector<DirEntry> entries;
    do {
        const std::wstring_view name = data.cFileName;
        // In a do-while loop, continue still evaluates the condition, so the search moves on to
        // the next entry.
        if (name == L"." || name == L"..") continue;
        entries.push_back(DirEntry{narrow(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find, &data));
    // This must be read before FindClose, which may replace it; only ERROR_NO_MORE_FILES means the
    // list is complete.
    const DWORD code = GetLastError();
    FindClose(find);
    if (code != ERROR_NO_MORE_FILES) return R::fail("readdir " + path_ + ": " + errorText(code));
    return R::of(std::move(entries));
}

OpenResult openForReading(std::string path) {
    OpenResult r;
    const std::wstring wide = widen(path);
    // Backup semantics let the same call open directories.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        r.failure = classify(code);
        r.error = "open " + path + ": " + errorText(code);
        return r;
    }
    r.file.handle_ = reinterpret_cast<std::intptr_t>(h);
    r.file.path_ = std::move(path);
    return r;
}

// Asks by name without opening a handle, so the kind rests on the attributes alone, without the
// device check that FileHandle::status makes.
StatResult statPath(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) {
        return statFailure("stat " + path, GetLastError());
    }
    return fromAttributes(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
}

} // namespace hostpulse::os
