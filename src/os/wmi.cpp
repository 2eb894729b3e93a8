// The process-wide turn and time bound that every WMI query runs under.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "os/process.hpp"
#include "os/wmi.hpp"

namespace hostpulse::os {
namespace {

// A flag rather than a mutex: the turn is taken by the caller and given back by
// the job's thread, which may outlive the caller after a timeout.
struct Turn {
    std::mutex m;
    std::condition_variable cv;
    bool busy = false;
};

// Never destroyed: a job that overran may still be running at exit.
Turn& turn() {
    static Turn* t = new Turn;
    return *t;
}

struct JobState {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Status status;
};

} // namespace

std::string wmiTimeoutText(std::chrono::milliseconds limit) { return "wmi: query timed out after " + limitText(limit); }

Status runWmiJob(std::chrono::milliseconds limit, std::function<Status()> job) {
    using Clock = std::chrono::steady_clock;
    const bool bounded = limit.count() > 0;
    const Clock::time_point deadline = bounded ? Clock::now() + limit : Clock::time_point::max();
    Status timedOut = Status::fail(wmiTimeoutText(limit));

    Turn& t = turn();
    {
        std::unique_lock<std::mutex> lock(t.m);
        if (!t.cv.wait_until(lock, deadline, [&] { return !t.busy; })) return timedOut;
        t.busy = true;
    }
    auto state = std::make_shared<JobState>();
    std::thread([state, job = std::move(job)] {
        Status status = job();
        {
            std::lock_guard<std::mutex> lock(turn().m);
            turn().busy = false;
        }
        turn().cv.notify_all(); // a waiter that just timed out would swallow a lone notification
        {
            std::lock_guard<std::mutex> lock(state->m);
            state->status = std::move(status);
            state->done = true;
        }
        state->cv.notify_one();
    }).detach();

    std::unique_lock<std::mutex> lock(state->m);
    if (!state->cv.wait_until(lock, deadline, [&] { return state->done; })) return timedOut;
    return state->status;
}

Status queryVideoControllers(std::string_view wql, std::vector<Win32_VideoController>& rows,
                             std::chrono::milliseconds limit) {
    // The job fills rows of its own: after a timeout it may still be running.
    struct Found {
        std::vector<Win32_VideoController> rows;
        std::atomic<bool> complete{false};
    };
    auto found = std::make_shared<Found>();
    Status status = runWmiJob(limit, [found, query = std::string(wql)] {
        Status s = detail::queryVideoControllersNow(query, found->rows);
        found->complete.store(true, std::memory_order_release);
        return s;
    });
    // A query that failed on a field has still read every row; one that timed
    // out yields none, even when the job ended just after the deadline.
    const bool timedOut = !status && status.message() == wmiTimeoutText(limit);
    if (!timedOut && found->complete.load(std::memory_order_acquire)) {
        rows.insert(rows.end(), found->rows.begin(), found->rows.end());
    }
    return status;
}

} // namespace hostpulse::os
