#pragma once
// Requests answered, counted by status class: one relaxed increment per
// response, read by the metrics route.
#include <array>
#include <atomic>
#include <cstdint>

namespace hostpulse::http {

struct StatusClassCounts {
    // [0] 1xx ... [4] 5xx.
    std::array<std::atomic<std::uint64_t>, 5> byClass{};
};

// Counts one response of `status` (100..599; others are not counted).
inline void countStatus(StatusClassCounts& counts, int status) {
    const int cls = status / 100;
    if (cls >= 1 && cls <= 5) counts.byClass[static_cast<std::size_t>(cls - 1)].fetch_add(1, std::memory_order_relaxed);
}

} // namespace hostpulse::http
