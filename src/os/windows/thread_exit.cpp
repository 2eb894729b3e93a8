#include "os/thread_exit.hpp"

#include <windows.h>

namespace hostpulse::os {
namespace {

// A fiber-local slot: the system calls its callback when a thread ends,
// whichever way the thread was started.
VOID WINAPI onThreadEnd(PVOID list) { runThreadExitList(list); }

DWORD exitSlot() {
    static const DWORD slot = FlsAlloc(onThreadEnd);
    return slot;
}

} // namespace

void* threadExitSlot() {
    const DWORD slot = exitSlot();
    return slot == FLS_OUT_OF_INDEXES ? nullptr : FlsGetValue(slot);
}

bool setThreadExitSlot(void* value) {
    const DWORD slot = exitSlot();
    return slot != FLS_OUT_OF_INDEXES && FlsSetValue(slot, value) != 0;
}

} // namespace hostpulse::os
