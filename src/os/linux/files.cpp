/*
 * Opens files and directories for reading and reports their status, content and entries.
 * openForReading gives the descriptor and path to a FileHandle, whose methods use the descriptor
 * for system calls and the path only for error texts. Failures of opening and of status calls are
 * also sorted into classes that a caller can act on without reading the text.
 */
#include "os/files.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hostpulse::os {

char pathSeparator() { return '/'; }

namespace {

// Any errno not listed becomes Other, including ENOTDIR for a path that leads through a regular
// file.
OpenFailure classify(int err) {
    switch (err) {
    case ENOENT: return OpenFailure::NotFound;
    case EACCES:
    case EPERM: return OpenFailure::AccessDenied;
    default: return OpenFailure::Other;
    }
}

StatResult fromStat(const struct stat& st) {
    StatResult r;
    // Sockets, pipes and devices fall under Other.
    r.status.kind = S_ISREG(st.st_mode)   ? FileKind::Regular
                    : S_ISDIR(st.st_mode) ? FileKind::Directory
                                          : FileKind::Other;
    r.status.size = static_cast<std::int64_t>(st.st_size);
    r.status.hasModTime = true;
    r.status.modSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    r.status.modNanos = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    r.status.device = static_cast<std::uint64_t>(st.st_dev);
    r.status.inode = static_cast<std::uint64_t>(st.st_ino);
    r.status.mode = static_cast<std::uint32_t>(st.st_mode);
    r.status.owner = static_cast<std::uint32_t>(st.st_uid);
    r.status.group = static_cast<std::uint32_t>(st.st_gid);
    return r;
}

StatResult statFailure(const std::string& what, int err) {
    StatResult r;
    r.failure = classify(err);
    r.error = what + ": " + std::generic_category().message(err);
    return r;
}

// The handle is kept in a pointer-sized integer, while the system calls take an int.
int fd(std::intptr_t h) { return static_cast<int>(h); }

} // namespace

FileHandle::~FileHandle() {
    if (handle_ >= 0) ::close(fd(handle_));
}

FileHandle::FileHandle(FileHandle&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    // Without this both destructors would close the same number, which may by then belong to
    // another file.
    other.handle_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        // The file held so far is closed first, or its descriptor would leak; the self-check above
        // keeps a handle from closing its own.
        if (handle_ >= 0) ::close(fd(handle_));
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

bool FileHandle::isOpen() const { return handle_ >= 0; }

// Asks the open descriptor, so the answer stays about this file even after its path is renamed or
// replaced.
StatResult FileHandle::status() const {
    struct stat st {};
    if (::fstat(fd(handle_), &st) != 0) return statFailure("stat " + path_, errno);
    return fromStat(st);
}

Result<std::size_t> FileHandle::readAt(char* buf, std::size_t size, std::int64_t offset) {
    for (;;) {
        // pread leaves the descriptor's position unchanged, which lets readers at different
        // offsets share one handle. It may return less than `size` before the end; only 0 for a
        // nonzero `size` marks the end.
        const ssize_t n = ::pread(fd(handle_), buf, size, static_cast<off_t>(offset));
        if (n >= 0) return Result<std::size_t>::of(static_cast<std::size_t>(n));
        if (errno != EINTR)
            return Result<std::size_t>::fail("read " + path_ + ": " + std::generic_category().message(errno));
    }
}

Status FileHandle::seek(std::int64_t offset) {
    // Sets the position used by plain reads of the native descriptor; readAt takes no notice of
    // it.
    if (::lseek(fd(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) {
        return Status::fail("seek " + path_ + ": " + std::generic_category().message(errno));
    }
    return Status::ok();
}

Result<std::vector<DirEntry>> FileHandle::readDirectory() {
    using R = Result<std::vector<DirEntry>>;
    // The directory stream takes its own descriptor, so ours stays valid.
    const int copy = ::dup(fd(handle_));
    if (copy < 0) return R::fail("readdirent " + path_ + ": " + std::generic_category().message(errno));
    DIR* dir = ::fdopendir(copy);
    // A failed fdopendir does not take over the copy, so it has to be closed here; on success
    // closedir closes it.
    if (dir == nullptr) {
        const int err = errno;
        ::close(copy);
        return R::fail("readdirent " + path_ + ": " + std::generic_category().message(err));
    }
    ::rewinddir(dir);
    std::vector<DirEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it must be 0 before each call.
        errno = 0;
        const struct dirent* e = ::readdir(dir);
        if (e == nullptr) {
            const int err = errno;
            ::closedir(dir);
            // An error part way discards the entries gathered so far, so a caller never gets a
            // partial list as a success.
            if (err != 0) return R::fail("readdirent " + path_ + ": " + std::generic_category().message(err));
            return R::of(std::move(entries));
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        // A symbolic link has the type DT_LNK, so a link to a directory is not marked as one.
        bool isDir = e->d_type == DT_DIR;
        // Some file systems don't fill in the type. The entry is then looked up relative to the
        // open directory, without following links, to agree with d_type; if that fails it counts
        // as no directory.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = ::fstatat(fd(handle_), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(DirEntry{std::string(name), isDir});
    }
}

OpenResult openForReading(std::string path) {
    OpenResult r;
    // O_RDONLY opens directories as well; readDirectory depends on that.
    const int f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f < 0) {
        const int err = errno;
        r.failure = classify(err);
        r.error = "open " + path + ": " + std::generic_category().message(err);
        return r;
    }
    r.file.handle_ = f;
    // Moved only here, because the failure text above still needs `path`.
    r.file.path_ = std::move(path);
    return r;
}

StatResult statPath(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link whose target is missing is reported as NotFound.
    if (::stat(path.c_str(), &st) != 0) return statFailure("stat " + path, errno);
    return fromStat(st);
}

} // namespace hostpulse::os
