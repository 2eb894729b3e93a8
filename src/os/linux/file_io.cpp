/*
 * Reads, compares, writes, stamps, removes and renames files by path, opening and closing a
 * descriptor within the call where one is needed. A stamp returned by stampFile or a stamped write
 * can be handed to writeAtIfUnchanged, which writes only while the file still matches it. Reads
 * and writes go on after a signal or a short transfer. A failed write can leave the file cut or
 * partly written, as nothing is put back.
 */
#include "os/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hostpulse::os {
namespace {

// Callers pass errno as a number, saved before any close, because close may overwrite it.
std::string failure(const char* op, const std::string& path, int err) {
    return std::string(op) + " " + path + ": " + std::generic_category().message(err);
}

} // namespace

Result<std::string> readWholeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Result<std::string>::fail(failure("open", path, errno));
    std::string data;
    struct stat st {};
    // The size only spares reallocations; the loop reads to the end, so files that report size 0,
    // as those under /proc do, are still read whole.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return Result<std::string>::fail(failure("read", path, err));
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return Result<std::string>::of(std::move(data));
}

Result<bool> fileHolds(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Result<bool>::fail(failure("open", path, errno));
    struct stat st {};
    // A different size settles the answer without reading any content.
    bool same = ::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == bytes.size();
    std::size_t at = 0;
    char buf[65536];
    while (same) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return Result<bool>::fail(failure("read", path, err));
        }
        if (n == 0) break;
        const auto got = static_cast<std::size_t>(n);
        // The length is checked first because the file may have grown since fstat: with 10 bytes
        // expected, 8 matched and 5 more read, 5 exceeds 2 and memcmp never runs past `bytes`.
        same = got <= bytes.size() - at && std::memcmp(buf, bytes.data() + at, got) == 0;
        at += got;
    }
    ::close(fd);
    // A file that became shorter while being read ends the loop with `same` still true, so the
    // matched length has to be complete too.
    return Result<bool>::of(same && at == bytes.size());
}

Status writeWholeFile(const std::string& path, std::string_view bytes) {
    // O_TRUNC drops the old content at once, before the first new byte is written.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Status::fail(failure("open", path, errno));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return Status::fail(failure("write", path, err));
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return Status::ok();
}

namespace {

FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.index = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    // Seconds and nanoseconds are joined into one count of nanoseconds: 2 s and 5 ns give
    // 2,000,000,005.
    s.writeTime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changeTime = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

// Writes all bytes from `offset` on, continuing after short writes. The descriptor stays open on
// failure too, so closing it is the caller's part.
Status writeAll(int fd, const std::string& path, std::string_view bytes, off_t offset) {
    size_t done = 0;
    while (done < bytes.size()) {
        // pwrite takes its place from the argument and leaves the descriptor's position alone: at
        // offset 100 with 30 bytes done, the next write starts at 130.
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::fail(failure("write", path, errno));
        }
        done += static_cast<size_t>(n);
    }
    return Status::ok();
}

// Stamps the file behind the descriptor, which stays the same one even if the path is given to
// another file meanwhile.
Result<FileStamp> stampOpen(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Result<FileStamp>::fail(failure("stat", path, errno));
    return Result<FileStamp>::of(stampOf(st));
}

} // namespace

Result<FileStamp> stampFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Result<FileStamp>::fail(failure("stat", path, errno));
    return Result<FileStamp>::of(stampOf(st));
}

Result<FileStamp> writeWholeFileStamped(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Result<FileStamp>::fail(failure("open", path, errno));
    if (Status written = writeAll(fd, path, bytes, 0); !written) {
        ::close(fd);
        return Result<FileStamp>::fail(written);
    }
    // Taken after the last write, so that size and times include it.
    auto stamp = stampOpen(fd, path);
    ::close(fd);
    return stamp;
}

Result<FileStamp> writeAtIfUnchanged(const std::string& path, const FileStamp& expected, std::int64_t offset,
                                     std::string_view bytes) {
    // Without O_CREAT and O_TRUNC a missing file is an error and existing content stays in place.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Result<FileStamp>::fail(failure("open", path, errno));
    // The check uses the descriptor that is written through, so the file compared is the file
    // changed.
    auto before = stampOpen(fd, path);
    if (!before || !(before.value() == expected)) {
        ::close(fd);
        // `before` holds a value if the stamps differ, and the system's message if fstat failed.
        return Result<FileStamp>::fail(before ? "write " + path + ": the file has changed" : before.message());
    }
    if (Status written = writeAll(fd, path, bytes, static_cast<off_t>(offset)); !written) {
        ::close(fd);
        return Result<FileStamp>::fail(written);
    }
    // The write changed the times and perhaps the size, so the next conditional write needs this
    // new stamp instead of `expected`.
    auto after = stampOpen(fd, path);
    ::close(fd);
    return after;
}

// Tries unlink first and rmdir only when the error hints at a directory. At most one of removed,
// notFound and error is set.
RemoveOutcome removePath(const std::string& path) {
    RemoveOutcome out;
    if (::unlink(path.c_str()) == 0) {
        out.removed = true;
        return out;
    }
    int err = errno;
    // Linux answers EISDIR for unlink on a directory, POSIX names EPERM; EPERM can also mean a
    // file that may not be removed.
    if (err == EISDIR || err == EPERM) {
        if (::rmdir(path.c_str()) == 0) {
            out.removed = true;
            return out;
        }
        // ENOTDIR from rmdir shows that the path was no directory, so unlink's EPERM is the true
        // reason. Otherwise rmdir's own error counts, such as ENOTEMPTY for a folder with entries.
        err = errno == ENOTDIR ? err : errno;
    }
    // ENOTDIR means that an element on the way is not a directory, so nothing of this name can
    // exist.
    if (err == ENOENT || err == ENOTDIR) {
        out.notFound = true;
        return out;
    }
    out.error = failure("remove", path, err);
    return out;
}

} // namespace hostpulse::os

namespace hostpulse::os {

// The message names `from` only, even where `to` is the cause of the failure.
Status renamePath(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return Status::ok();
    return Status::fail(failure("rename", from, errno));
}

} // namespace hostpulse::os
