/*
 * Keeps a list of release calls per thread, created at the first registration and reached through
 * the platform's slot, then run backwards and deleted at thread exit.
 */
#include "os/thread_exit.hpp"

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace hostpulse::os {
namespace {

// A thread's registrations, in the platform's slot.
using ExitList = std::vector<std::pair<ThreadExitRelease, void*>>;

} // namespace

void runThreadExitList(void* list) {
    auto* items = static_cast<ExitList*>(list);
    while (!items->empty()) {
        const auto [release, value] = items->back();
        items->pop_back();
        release(value);
    }
    delete items;
}

bool atThreadExit(ThreadExitRelease release, void* value) {
    auto* list = static_cast<ExitList*>(threadExitSlot());
    try {
        if (list == nullptr) {
            auto fresh = std::make_unique<ExitList>();
            // The unique_ptr keeps ownership until the slot has accepted the list, so a refusal
            // frees it and leaves nothing registered.
            if (!setThreadExitSlot(fresh.get())) return false;
            list = fresh.release();
        }
        list->emplace_back(release, value);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace hostpulse::os
