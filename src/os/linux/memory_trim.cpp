#include "os/memory_trim.hpp"

#include <malloc.h>

namespace hostpulse::os {

void returnFreeHeapMemory() {
#if defined(__GLIBC__)
    // Releases the free pages inside the heap too, not only its top.
    (void)malloc_trim(0);
#endif
}

} // namespace hostpulse::os
