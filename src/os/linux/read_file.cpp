#include "os/linux/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
