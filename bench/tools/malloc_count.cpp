// Counts a process's heap requests, by size, for the benchmarks (Linux, glibc).
// Built as a preloadable library (build-bench/bench/libmalloc_count.so):
//
//   MALLOC_COUNT_OUT=/tmp/counts.txt LD_PRELOAD=build-bench/bench/libmalloc_count.so hostpulse
//   kill -USR2 <pid>   appends the totals so far (calls, frees, requests above glibc's
//                      per-thread cache of 1,032 bytes, and the calls by 16-byte size class)
//
// Two totals taken around a wrk run, divided by wrk's request count, give the
// heap requests a request costs.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* p);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t align, std::size_t size);
}

namespace {

constexpr std::size_t kClass = 16;
constexpr std::size_t kClasses = 4097; // the last one holds every larger request
constexpr std::size_t kThreadCacheMax = 1032;

std::atomic<unsigned long> calls{0};
std::atomic<unsigned long> frees{0};
std::atomic<unsigned long> beyondCache{0};
std::atomic<unsigned long> bySize[kClasses];

void count(std::size_t size) {
    calls.fetch_add(1, std::memory_order_relaxed);
    if (size > kThreadCacheMax) beyondCache.fetch_add(1, std::memory_order_relaxed);
    const std::size_t c = size / kClass < kClasses ? size / kClass : kClasses - 1;
    bySize[c].fetch_add(1, std::memory_order_relaxed);
}

void writeAll(int fd, const char* text, int length) {
    if (length > 0) (void)!write(fd, text, static_cast<std::size_t>(length));
}

// Formats without the heap, so it can run in the signal handler.
void dump(int) {
    const char* path = std::getenv("MALLOC_COUNT_OUT");
    const int fd = open(path != nullptr ? path : "/tmp/malloc_count.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    char line[128];
    writeAll(fd, line,
             std::snprintf(line, sizeof line, "calls %lu frees %lu beyond_cache %lu\n", calls.load(), frees.load(),
                           beyondCache.load()));
    for (std::size_t c = 0; c < kClasses; ++c) {
        const unsigned long n = bySize[c].load();
        if (n != 0) writeAll(fd, line, std::snprintf(line, sizeof line, "size %zu %lu\n", c * kClass, n));
    }
    writeAll(fd, "end\n", 4);
    close(fd);
}

struct Install {
    Install() { std::signal(SIGUSR2, dump); }
} install;

} // namespace

extern "C" {
void* malloc(std::size_t size) {
    count(size);
    return __libc_malloc(size);
}
void free(void* p) {
    if (p != nullptr) frees.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}
void* calloc(std::size_t n, std::size_t size) {
    count(n * size);
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    count(size);
    return __libc_realloc(p, size);
}
void* memalign(std::size_t align, std::size_t size) {
    count(size);
    return __libc_memalign(align, size);
}
void* aligned_alloc(std::size_t align, std::size_t size) {
    count(size);
    return __libc_memalign(align, size);
}
int posix_memalign(void** out, std::size_t align, std::size_t size) {
    count(size);
    void* p = __libc_memalign(align, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
}
