/*
 * Keeps a file open for appending, writes bytes to its end and puts one file in another's place.
 * openAppendFile stores the descriptor in an AppendFile, appendToFile writes through it, and the
 * destructor closes it.
 */
#include "os/append_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace hostpulse::os {
namespace {

std::string message(int err) { return std::generic_category().message(err); }

} // namespace

AppendFile::~AppendFile() {
    if (native >= 0) ::close(static_cast<int>(native));
}

// The source is left with -1, so a descriptor has one owner and is closed once.
AppendFile::AppendFile(AppendFile&& other) noexcept
    : native(std::exchange(other.native, -1)), sizeAtOpen(other.sizeAtOpen) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        if (native >= 0) ::close(static_cast<int>(native));
        native = std::exchange(other.native, -1);
        sizeAtOpen = other.sizeAtOpen;
    }
    return *this;
}

Result<AppendFile> openAppendFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return Result<AppendFile>::fail("open " + path + ": " + message(errno));
    AppendFile file;
    file.native = fd;
    struct stat st {};
    // sizeAtOpen keeps its initial value when fstat fails or the file is empty.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) file.sizeAtOpen = static_cast<std::uint64_t>(st.st_size);
    return Result<AppendFile>::of(std::move(file));
}

Status appendToFile(AppendFile& file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(file.native), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing is reported as EIO, since repeating it could loop for ever.
        if (n <= 0) return Status::fail(std::string("write: ") + message(n < 0 ? errno : EIO));
        // After a short write only the rest is offered again: of 10 bytes with 4 taken, 6 remain.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Status::ok();
}

Status renameReplacing(const std::string& from, const std::string& to) {
    // An existing `to` is replaced in one step; both names must be on the same file system.
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return Status::fail("rename " + from + " " + to + ": " + message(errno));
    return Status::ok();
}

} // namespace hostpulse::os
