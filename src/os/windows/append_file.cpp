/*
 * Opens files for appending, writes to them and renames files over existing ones, on Win32 calls.
 * Each AppendFile owns its handle, stored as a number with -1 for none; moving passes the handle
 * on and destruction closes it. Failures carry the system's message.
 */
#include "os/append_file.hpp"

#include <windows.h>

#include <utility>

#include "os/windows/wide.hpp"

namespace hostpulse::os {
namespace {

HANDLE handleOf(const AppendFile& file) {
    return reinterpret_cast<HANDLE>(file.native); // NOLINT(performance-no-int-to-ptr): the handle kept as a number
}

void closeNative(AppendFile& file) {
    if (file.native != -1) CloseHandle(handleOf(file));
    file.native = -1;
}

} // namespace

AppendFile::~AppendFile() { closeNative(*this); }

AppendFile::AppendFile(AppendFile&& other) noexcept
    : native(std::exchange(other.native, -1)), sizeAtOpen(other.sizeAtOpen) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    // Without this test, moving a file onto itself would close the handle it is meant to keep.
    if (this != &other) {
        closeNative(*this);
        native = std::exchange(other.native, -1);
        sizeAtOpen = other.sizeAtOpen;
    }
    return *this;
}

// Creates the file when it is missing and keeps what an existing one holds. Access is
// FILE_APPEND_DATA alone, so the system puts each write at the current end of file.
Result<AppendFile> openAppendFile(const std::string& path) {
    // Delete sharing lets the file be renamed while it is open (here, to set it aside).
    HANDLE h = CreateFileW(windows::widen(path).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Result<AppendFile>::fail("open " + path + ": " + windows::systemMessage(GetLastError()));
    AppendFile file;
    file.native = reinterpret_cast<std::intptr_t>(h);
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h, &size) && size.QuadPart > 0) file.sizeAtOpen = static_cast<std::uint64_t>(size.QuadPart);
    return Result<AppendFile>::of(std::move(file));
}

Status appendToFile(AppendFile& file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count, so longer input goes out in pieces of at most 1 GiB.
        const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        // A write that takes no bytes counts as a failure; otherwise the loop could repeat
        // forever.
        if (!WriteFile(handleOf(file), bytes.data(), chunk, &written, nullptr) || written == 0)
            return Status::fail("write: " + windows::systemMessage(GetLastError()));
        bytes.remove_prefix(written);
    }
    return Status::ok();
}

Status renameReplacing(const std::string& from, const std::string& to) {
    // Copying is not allowed by these flags, so a move to another volume fails.
    if (!MoveFileExW(windows::widen(from).c_str(), windows::widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return Status::fail("rename " + from + " " + to + ": " + windows::systemMessage(GetLastError()));
    return Status::ok();
}

} // namespace hostpulse::os
