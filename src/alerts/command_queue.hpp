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

    std::mutex lock;
    std::condition_variable_any wake;
    std::deque<std::string> waiting; // oldest first
    // Last: stopped and joined before the rest goes (a run under way ends first).
    std::jthread worker;
};

// Starts the thread; `run` and `log` are set.
void startCommandQueue(CommandQueue& queue);

// Queues one run and returns at once; with the queue full the oldest waiting
// input is dropped, with one log line.
void enqueueCommand(CommandQueue& queue, std::string input);

} // namespace hostpulse::alerts
