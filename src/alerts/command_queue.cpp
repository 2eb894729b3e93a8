/*
 * Passes inputs from its callers to one worker thread through a queue under a lock. A start
 * launches the worker, which sleeps until an input or a stop arrives; the stop, also made by the
 * destructor, joins it.
 */
#include "alerts/command_queue.hpp"

#include <utility>

namespace hostpulse::alerts {

void startCommandQueue(CommandQueue& q) {
    q.worker = std::thread([&q] {
        for (;;) {
            std::string input;
            {
                std::unique_lock guard(q.lock);
                q.wake.wait(guard, [&q] { return q.stopping || !q.waiting.empty(); });
                if (q.stopping) return;
                input = std::move(q.waiting.front());
                q.waiting.pop_front();
            }
            // Run without the lock, so callers can go on queuing meanwhile.
            if (Status ran = q.run(input); !ran) q.log("The alert command failed: " + ran.message());
        }
    });
}

void enqueueCommand(CommandQueue& q, std::string input) {
    bool dropped = false;
    {
        std::lock_guard guard(q.lock);
        // A capacity of 0 means no limit.
        if (q.capacity > 0 && q.waiting.size() >= q.capacity) {
            q.waiting.pop_front();
            dropped = true;
        }
        q.waiting.push_back(std::move(input));
        q.wake.notify_one();
    }
    if (dropped) {
        q.log("The alert command is behind: the oldest of " + std::to_string(q.capacity) +
              " waiting events was dropped");
    }
}

void stopCommandQueue(CommandQueue& q) {
    {
        std::lock_guard guard(q.lock);
        q.stopping = true;
        q.wake.notify_all();
    }
    // Joined with the lock released, because the worker needs it to wake and see the flag.
    if (q.worker.joinable()) q.worker.join();
}

CommandQueue::~CommandQueue() { stopCommandQueue(*this); }

} // namespace hostpulse::alerts
