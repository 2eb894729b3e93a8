#include "os/thread_exit.hpp"

#include <windows.h>

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace hostpulse::os {
namespace {

// The thread's registrations, held in a fiber-local slot: the system calls
// the slot's callback when the thread ends, whichever way it was started.
using ExitList = std::vector<std::pair<ThreadExitRelease, void*>>;

VOID WINAPI runExitList(PVOID value) {
    auto* list = static_cast<ExitList*>(value);
    while (!list->empty()) {
        const auto [release, item] = list->back();
        list->pop_back();
        release(item);
    }
    delete list;
}

DWORD exitSlot() {
    static const DWORD slot = FlsAlloc(runExitList);
    return slot;
}

} // namespace

bool atThreadExit(ThreadExitRelease release, void* value) {
    const DWORD slot = exitSlot();
    if (slot == FLS_OUT_OF_INDEXES) return false;
    auto* list = static_cast<ExitList*>(FlsGetValue(slot));
    try {
        if (list == nullptr) {
            auto fresh = std::make_unique<ExitList>();
            if (FlsSetValue(slot, fresh.get()) == 0) return false;
            list = fresh.release();
        }
        list->emplace_back(release, value);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace hostpulse::os
