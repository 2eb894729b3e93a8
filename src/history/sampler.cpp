/*
 * Runs a periodic loop that reads CPU and memory use, appends both to the history with the local
 * time and rewrites the history file. saveHistoricalDataPeriodically turns the configured seconds
 * into a period and hands over to runSampler, which waits on a timer, runs takeSample on the
 * worker pool and asks nextFiring when to wake next. Due times derive from the previous due time,
 * not from the end of a cycle, so the schedule does not drift. takeSample touches the store only
 * under its historicalDataLock.
 */
#include "history/sampler.hpp"

#include <cstdio>
#include <limits>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/blocking.hpp"
#include "runtime/log.hpp"

namespace hostpulse::history {

std::string formatSampleTimestamp(const CivilTime& t) {
    char text[32]; // a valid civil time needs 19 bytes; anything else is cut short, safely
    (void)std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour, t.minute,
                        t.second);
    return text;
}

Result<std::chrono::nanoseconds> samplerPeriod(std::int64_t seconds) {
    using Period = Result<std::chrono::nanoseconds>;
    constexpr std::int64_t kNanosPerSecond = 1000000000;
    if (seconds <= 0)
        return Period::fail("save_history_seconds is " + std::to_string(seconds) +
                            ", not a positive number of seconds");
    // Checked by division so the product below cannot overflow: the limit is 9223372036 seconds
    // (about 292 years), and one second more is refused.
    if (seconds > std::numeric_limits<std::int64_t>::max() / kNanosPerSecond) {
        return Period::fail("save_history_seconds is " + std::to_string(seconds) + ", more than a timer can count");
    }
    return Period::of(std::chrono::nanoseconds(seconds * kNanosPerSecond));
}

void takeSample(HistoryStore& store, const SampleSources& sources) {
    auto cpu = sources.cpuPercent();
    if (!cpu) {
        log::print("Skipped a history sample: CPU reading failed: " + cpu.message() + "\n");
        return;
    }
    auto memory = sources.memoryPercent();
    if (!memory) {
        log::print("Skipped a history sample: memory reading failed: " + memory.message() + "\n");
        return;
    }
    HistoryEntry entry{formatSampleTimestamp(sources.localNow()), cpu.value(), memory.value()};

    Status saved = Status::ok();
    {
        // One lock spans append, trim and save, so the file gets the list as this cycle left it.
        // The readings come before it and the logging after it, so neither holds up other users of
        // the lock.
        std::lock_guard hold(store.historicalDataLock);
        appendHistoryEntry(store, entry);
        trimHistory(store, store.maxSamples);
        saved = saveHistoricalDataToFile(store);
    }
    if (!saved) log::print("Failed to save historical data: " + saved.message() + "\n");
}

namespace {

using Clock = std::chrono::steady_clock;

// t + d, or the end of time when that would not fit (periods of centuries).
Clock::time_point later(Clock::time_point t, Clock::duration d) {
    // Compared by subtraction because t + d itself could overflow; max - d cannot, as long as d is
    // not negative.
    if (t.time_since_epoch() > Clock::time_point::max().time_since_epoch() - d) return Clock::time_point::max();
    return t + d;
}

} // namespace

// With a period of 10 s, a firing scheduled at 0 s whose cycle ends at 37 s gives next = 10 s,
// then (37 - 10) / 10 = 2 whole periods more: 30 s, already past and so taken at once, with 40 s
// after it. The period must not be zero, since it divides; samplerPeriod refuses such values.
Clock::time_point nextFiring(Clock::time_point scheduled, std::chrono::nanoseconds period, Clock::time_point now) {
    Clock::time_point next = later(scheduled, period);
    // Firings that fell due during the cycle: the latest stays pending and
    // fires at once, the earlier ones are dropped.
    if (next < now) next += (now - next) / period * period;
    return next;
}

asio::awaitable<void> runSampler(HistoryStore& store, std::chrono::nanoseconds period, SampleSources sources,
                                 asio::thread_pool& lane) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    Clock::time_point next = later(Clock::now(), period);
    for (;;) {
        // An absolute time, so a `next` already in the past completes the wait at once.
        timer.expires_at(next);
        co_await timer.async_wait(asio::use_awaitable);
        // The file rewrite grows with the history: keep it off the I/O threads.
        co_await runBlocking(lane, [&store, &sources] { takeSample(store, sources); });
        next = nextFiring(next, period, Clock::now());
    }
}

asio::awaitable<void> saveHistoricalDataPeriodically(HistoryStore& store, std::int64_t tickerIntervalSeconds,
                                                     SampleSources sources, asio::thread_pool& lane) {
    auto period = samplerPeriod(tickerIntervalSeconds);
    if (!period) {
        log::print("History sampling is off: " + period.message() + "\n");
        co_return;
    }
    co_await runSampler(store, period.value(), std::move(sources), lane);
}

} // namespace hostpulse::history
