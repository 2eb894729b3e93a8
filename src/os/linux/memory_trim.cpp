#include "os/memory_trim.hpp"

#include <malloc.h>

namespace hostpulse::os {

void useOneHeap() {
#if defined(__GLIBC__)
    // The threads are few and mostly take their blocks from their own caches:
    // sharing one arena costs them little.
    (void)mallopt(M_ARENA_MAX, 1); // NOLINT(concurrency-mt-unsafe): called before any other thread
#endif
}

void returnFreeHeapMemory() {
#if defined(__GLIBC__)
    // Releases the free pages inside the heap too, not only its top.
    (void)malloc_trim(0);
#endif
}

} // namespace hostpulse::os
