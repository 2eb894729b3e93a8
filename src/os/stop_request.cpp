/*
 * Hands the first stop request to the registered callback, whichever of the two arrives first. A
 * request that finds no callback stays recorded, and the next non-empty callback to be registered
 * receives it. One mutex guards the shared state.
 */
#include "os/stop_request.hpp"

#include <mutex>
#include <utility>

namespace hostpulse::os {
namespace {

struct StopRequests {
    std::mutex lock;
    std::function<void()> onStop;
    bool watching = false;
    bool requested = false;
    bool delivered = false;
};

StopRequests& stopRequests() {
    static StopRequests r;
    return r;
}

} // namespace

Status onStopRequest(std::function<void()> onStop) {
    StopRequests& r = stopRequests();
    bool startWatching = false;
    std::function<void()> deliverNow;
    {
        std::lock_guard hold(r.lock);
        r.onStop = std::move(onStop);
        startWatching = !r.watching;
        r.watching = true;
        if (r.requested && !r.delivered && r.onStop) {
            r.delivered = true;
            deliverNow = r.onStop;
        }
    }
    Status watched = startWatching ? watchStopRequests() : Status::ok();
    // Run from a copy after the lock is released: the mutex is not recursive, so a callback that
    // called back into these functions would otherwise deadlock.
    if (deliverNow) deliverNow();
    return watched;
}

void requestStop() {
    StopRequests& r = stopRequests();
    std::function<void()> deliver;
    {
        std::lock_guard hold(r.lock);
        if (r.requested) return;
        r.requested = true;
        if (r.onStop) {
            r.delivered = true;
            deliver = r.onStop;
        }
    }
    if (deliver) deliver();
}

} // namespace hostpulse::os
