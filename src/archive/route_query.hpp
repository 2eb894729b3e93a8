#pragma once
// The parameters of /readings/range and /readings/processes, checked before
// anything is read. Maxima: points 1 to 10,000; a range's span 100 years, a
// process list's 24 hours; times from 0 to the end of the year 9999.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace hostpulse::archive {

inline constexpr std::size_t kMaxPoints = 10000;
inline constexpr std::int64_t kMaxRangeSpan = 100LL * 366 * 86400;
inline constexpr std::int64_t kMaxProcessSpan = 86400;
inline constexpr std::int64_t kLatestTime = 253402300799; // 9999-12-31 23:59:59

enum class AnswerFormat { Json, Csv };

struct RangeParameters {
    std::int64_t from = 0, to = 0;
    std::size_t points = 1000;
    std::vector<std::string> series; // as asked: names or groups
    AnswerFormat format = AnswerFormat::Json;
};

struct ProcessParameters {
    std::int64_t from = 0, to = 0;
    AnswerFormat format = AnswerFormat::Json;
};

// Defaults: to = now, from = to - 3600, points = 1000, every series. The
// failure is the one-line message of the 400 answer.
Result<RangeParameters> parseRangeQuery(std::string_view rawQuery, std::int64_t now);

// Defaults: the last minute (to = now, from = to - 60).
Result<ProcessParameters> parseProcessQuery(std::string_view rawQuery, std::int64_t now);

} // namespace hostpulse::archive
