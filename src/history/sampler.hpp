#pragma once
// The sampler: on a fixed schedule, one CPU and one memory reading appended to
// the history with the local time, and the history file rewritten.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include "base/result.hpp"
#include "history/history_store.hpp"
#include "base/civil_time.hpp"

namespace hostpulse::history {

// What one sample is taken from; the process uses the machine's readings and
// clock, tests their own.
struct SampleSources {
    std::function<Result<double>()> cpuPercent;
    std::function<Result<double>()> memoryPercent;
    std::function<CivilTime()> localNow;
};

SampleSources machineSampleSources();

// "MM/DD/YYYY HH:MM:SS", 24-hour clock, zero-padded.
std::string formatSampleTimestamp(const CivilTime& t);

// The period of save_history_seconds, or why there is none: a period must be
// positive and its nanoseconds must fit in 64 bits.
Result<std::chrono::nanoseconds> samplerPeriod(std::int64_t seconds);

// One cycle: readings and clock outside the lock, then append (dropping the
// oldest beyond store.maxSamples, in batches) and save under
// it. A failed reading skips the cycle; a failed save keeps the entry. Each
// failure is logged.
void takeSample(HistoryStore& store, const SampleSources& sources);

// The firing after the one scheduled at `scheduled`, given that its cycle ended
// at `now`: one period later; if that has passed, the latest firing that fell
// due (it was pending), the ones before it dropped.
std::chrono::steady_clock::time_point nextFiring(std::chrono::steady_clock::time_point scheduled,
                                                 std::chrono::nanoseconds period,
                                                 std::chrono::steady_clock::time_point now);

// Samples for ever on a fixed schedule: first one period after the start, then
// one period after the previous scheduled firing. A cycle that overruns leaves
// one firing pending, taken at once; the firings it missed beyond that are
// dropped. Each cycle runs on `lane`, the history's own worker pool.
asio::awaitable<void> runSampler(HistoryStore& store, std::chrono::nanoseconds period, SampleSources sources,
                                 asio::thread_pool& lane);

// The sampler over `store` every `tickerIntervalSeconds` (save_history_seconds);
// a period that is not usable is logged once and sampling stays off.
asio::awaitable<void> saveHistoricalDataPeriodically(HistoryStore& store, std::int64_t tickerIntervalSeconds,
                                                     SampleSources sources, asio::thread_pool& lane);

} // namespace hostpulse::history
