#pragma once
#include <chrono>
#include <cstdint>
#include <functional>

#include <asio/thread_pool.hpp>

#include "base/result.hpp"
#include "http/handler.hpp"
#include "sysinfo/cpu_reading.hpp"

namespace hostpulse::sysinfo {

// What the snapshot route works with; the app passes the process's own.
struct SystemInfoContext {
    // update_interval_seconds, read anew for every request (the reader reports
    // its own failure on the console); an error makes the request fail at once.
    std::function<Result<std::int64_t>()> readUpdateIntervalSeconds;
    // The CPU reading's previous value, shared with the sampler.
    CPUReadingState* cpu = nullptr;
    // Where the readings and the GPU collection run: its threads bound how many
    // collections run at once; a request beyond them waits its turn.
    asio::thread_pool* collections = nullptr;
};

// The handler of "/system_info": the snapshot as JSON, then the configured
// wait before the response completes.
http::Handler systemInfoHandler(SystemInfoContext context);

// The wait after an answer: none for 0 or less; capped where the count of
// nanoseconds would not fit in 64 bits.
std::chrono::nanoseconds answerDelay(std::int64_t updateIntervalSeconds);

} // namespace hostpulse::sysinfo
