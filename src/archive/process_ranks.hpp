#pragma once
// The keys of process_ranks (docs/store.md, "Schema"): a minute's two lists
// side by side, one row per rank, keyed by minute × 16 + rank, so that a
// minute's rows are one key range and its minute and rank read back from the
// key alone.
#include <cstdint>
#include <limits>

namespace hostpulse::archive {

inline constexpr std::int64_t kRanksPerMinute = 16;

inline constexpr std::int64_t rankKey(std::int64_t minute, std::int64_t rank) {
    return minute * kRanksPerMinute + rank;
}

// The minute of a key (rounded down: the minutes before 1970 too).
inline constexpr std::int64_t minuteOfRankKey(std::int64_t key) {
    const std::int64_t minute = key / kRanksPerMinute;
    return key % kRanksPerMinute < 0 ? minute - 1 : minute;
}

// The first and the last key of the minutes from `minute` on and up to `minute`;
// a minute beyond the keys' range gives the keys' end.
inline constexpr std::int64_t firstRankKey(std::int64_t minute) {
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max() / kRanksPerMinute;
    if (minute > kMost) return std::numeric_limits<std::int64_t>::max();
    if (minute < -kMost) return std::numeric_limits<std::int64_t>::min();
    return rankKey(minute, 0);
}
inline constexpr std::int64_t lastRankKey(std::int64_t minute) {
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max() / kRanksPerMinute - 1;
    if (minute > kMost) return std::numeric_limits<std::int64_t>::max();
    if (minute < -kMost) return std::numeric_limits<std::int64_t>::min();
    return rankKey(minute, kRanksPerMinute - 1);
}

} // namespace hostpulse::archive
