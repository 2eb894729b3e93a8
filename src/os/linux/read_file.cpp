/*
 * Reads whole files through raw descriptors, retrying reads that a signal interrupts and keeping a
 * failed read's errno past the close. Reads into a caller's string share one loop that fills the
 * string's own storage, whether the descriptor was just opened or is rewound after an earlier
 * read. Descriptors kept between calls belong to one thread, so they need no lock, and are closed
 * when it ends.
 */
#include "os/linux/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace hostpulse::os::posix {

std::optional<std::string> readWholeFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // close may overwrite errno, which tells the caller why the read failed.
            const int error = errno;
            close(fd);
            errno = error;
            return std::nullopt;
        }
    }
    close(fd);
    return text;
}

namespace {

// The rest of an open file into `text` (emptied first).
bool readToEnd(int fd, std::string& text) {
    text.clear();
    // Read straight into the string's own storage, growing it only when full.
    std::size_t used = 0;
    if (text.capacity() < 4096) text.reserve(4096);
    for (;;) {
        // A full string doubles, say from 4096 to 8192 bytes, so read is never asked for zero
        // bytes: its 0 would pass for the end of the file.
        if (used == text.capacity()) text.reserve(2 * used);
        text.resize(text.capacity());
        const ssize_t n = read(fd, text.data() + used, text.size() - used);
        if (n > 0) {
            used += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            text.clear();
            return false;
        }
    }
    // Until here the string is as long as its capacity; this cuts it to the bytes read.
    text.resize(used);
    return true;
}

} // namespace

bool readWholeFileFrom(int fd, std::string& text) {
    if (lseek(fd, 0, SEEK_SET) != 0) {
        text.clear();
        return false;
    }
    return readToEnd(fd, text);
}

bool readKeptFile(const char* path, std::string& text) {
    struct Kept {
        const char* path = nullptr; // the caller's literal: compared by its text
        int fd = -1;
    };
    struct KeptFiles {
        std::array<Kept, 8> files{};
        KeptFiles() = default;
        KeptFiles(const KeptFiles&) = delete;
        KeptFiles& operator=(const KeptFiles&) = delete;
        ~KeptFiles() {
            for (const Kept& k : files)
                if (k.fd >= 0) close(k.fd);
        }
    };
    thread_local KeptFiles kept;
    Kept* slot = nullptr;
    for (Kept& k : kept.files) {
        // A path whose descriptor was closed after a failed read still matches, and gets its old
        // place back.
        if (k.path != nullptr && std::strcmp(k.path, path) == 0) {
            slot = &k;
            break;
        }
        if (k.path == nullptr && slot == nullptr) slot = &k;
    }
    if (slot == nullptr) return readWholeFileInto(path, text); // more paths than places: read as any file
    if (slot->fd < 0) {
        slot->fd = open(path, O_RDONLY | O_CLOEXEC);
        if (slot->fd < 0) {
            text.clear();
            return false;
        }
        // Set only after a successful open, so a path that cannot be opened takes no place. The
        // pointer itself is kept and must stay valid for the thread's later calls.
        slot->path = path;
    }
    if (readWholeFileFrom(slot->fd, text)) return true;
    const int error = errno;
    close(slot->fd);
    slot->fd = -1;
    errno = error;
    return false;
}

bool readWholeFileInto(const char* path, std::string& text) {
    text.clear();
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = readToEnd(fd, text);
    const int error = errno;
    close(fd);
    errno = error;
    return read;
}

// Takes what one successful read gives: a longer file is cut at `size`, and no NUL is added.
long readSmallFileAt(int dir, const char* path, char* buffer, std::size_t size) {
    const int fd = openat(dir, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n;
    do {
        n = read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    const int error = errno;
    close(fd);
    errno = error;
    return static_cast<long>(n);
}

} // namespace hostpulse::os::posix
