#pragma once
#include <chrono>
#include <cstdint>

#include "shell/http/handler.hpp"

namespace hostpulse::sysinfo {

// The handler of "/system_info": the snapshot as JSON, then the configured
// wait before the response completes.
asio::awaitable<void> systemInfoHandler(http::ResponseWriter& w, http::Request& r);

// The wait after an answer: none for 0 or less; capped where the count of
// nanoseconds would not fit in 64 bits.
std::chrono::nanoseconds answerDelay(std::int64_t updateIntervalSeconds);

} // namespace hostpulse::sysinfo
