#pragma once
// The alert command's own thread: events wait in a bounded queue and are
// handed to the command one at a time, so a slow or hung command never holds
// up the collector's step, and never runs twice at once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/result.hpp"

namespace hostpulse::alerts {

// How many events may wait while the command runs.
inline constexpr std::size_t kCommandQueueCapacity = 64;

struct CommandQueue {
    // Runs the command once with `input` on its standard input (bounded by its
    // own time limit); a failure is logged with one line.
    std::function<Status(const std::string& input)> run;
    std::function<void(const std::string& line)> log;
    std::size_t capacity = kCommandQueueCapacity;

    // The worker sleeps on `wake` until an input waits or `stopping` is set,
    // both changed only under `lock`. A plain flag, not std::jthread's stop
    // token: a stop-token wait ends by removing its stop callback, which, when
    // the stop came from another thread, waits on a semaphore; GCC 12's library
    // without futexes (the Windows build) checks that semaphore and then sleeps
    // on a shared condition variable that the release notifies without its
    // mutex, so a release in between is never seen and the join hangs.
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::string> waiting; // oldest first
    bool stopping = false;
    std::thread worker;

    CommandQueue() = default;
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;
    ~CommandQueue(); // stopCommandQueue
};

// Starts the thread; `run` and `log` are set.
void startCommandQueue(CommandQueue& queue);

// Queues one run and returns at once; with the queue full the oldest waiting
// input is dropped, with one log line.
void enqueueCommand(CommandQueue& queue, std::string input);

// Ends the thread: a run under way finishes (its time limit bounds it), inputs
// still waiting are not run. Returns once the thread has ended; again, or
// without a start, it does nothing.
void stopCommandQueue(CommandQueue& queue);

} // namespace hostpulse::alerts
