#pragma once
// Reading the store back: a span of series from the tier that suits it,
// re-bucketed, and the busiest processes of each minute. The points not yet
// written are included, so a value reads back the step after it was taken.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/store.hpp"
#include "base/result.hpp"

namespace hostpulse::archive {

struct RangeRequest {
    std::int64_t from = 0, to = 0;   // Unix seconds, both included
    std::size_t points = 1000;       // at most this many buckets
    std::vector<std::string> series; // exact names
};

struct SeriesColumn {
    std::string name;
    double scale = 1;
    std::vector<std::optional<double>> avg, min, max; // per bucket; none where there is no data
};

struct RangeAnswer {
    std::int64_t from = 0, to = 0;
    int tier = kStepTier;
    std::int64_t bucketSeconds = 0;
    bool aggregated = false;         // min and max mean something: a bucket holds more than one step
    std::vector<std::int64_t> times; // each bucket's start
    std::vector<SeriesColumn> series;
};

// The names `asked` stands for, in the store's order: an exact name, or a
// group ("network") for all of its series; nothing asked: every series.
// Fails on a name that matches nothing.
Result<std::vector<std::string>> resolveSeries(Store& store, const std::vector<std::string>& asked);

// The finest tier whose retention reaches `from` and whose buckets are
// narrower than the next tier's step (a coarser tier answers the same more
// cheaply), with the bucket width W a multiple of the tier's step and at most
// `points` buckets.
Result<RangeAnswer> queryRange(Store& store, const RangeRequest& request);

// The minutes from `from` to `to` with their process lists, oldest first.
Result<std::vector<ProcessMinute>> queryProcesses(Store& store, std::int64_t from, std::int64_t to);

} // namespace hostpulse::archive
