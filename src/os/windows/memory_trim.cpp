#include "os/memory_trim.hpp"

#include <malloc.h>
#include <windows.h>

namespace hostpulse::os {

// The C runtime's heap is one heap for all threads already.
void useOneHeap() {}

void returnFreeHeapMemory() {
    // malloc's blocks come from the C runtime's own heap: _heapmin compacts
    // it; the process heap holds the system's allocations.
    (void)_heapmin();
    (void)HeapCompact(GetProcessHeap(), 0);
}

} // namespace hostpulse::os
