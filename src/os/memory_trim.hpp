#pragma once
// Hands the heap's unused memory back to the system. Freed blocks stay with
// the process's heap; after a large transient allocation (a history document
// parsed or formed) most of that memory is free and would otherwise stay
// resident. Costs a walk over the heap: call it off the I/O threads.
namespace hostpulse::os {

// Makes every thread allocate from one heap, so that all of its free memory
// can be handed back (glibc's per-thread heaps keep their free top for good).
// Call once at start, before any thread is made.
void useOneHeap();

void returnFreeHeapMemory();

} // namespace hostpulse::os
