/*
 * Checks the periodic sampler from its parts up to the running coroutine: timestamp format, period
 * limits, one cycle, the schedule and the bound on the list. A cycle, takeSample, reads CPU,
 * memory and clock through replaceable sources, appends an entry to the store and saves the file.
 * Most tests call it directly on the test thread, so counts and text are exact. One test runs it
 * from an io_context with the work on a separate lane, where only a range of counts can be
 * expected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "base/json/json.hpp"
#include "history/sampler.hpp"
#include "history_fixture.hpp"

using namespace hostpulse;
using namespace hostpulse::history;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Month comes first, then day, then a four-digit year: year 987 is written 0987. Hour 21 stays 21
// and hour 9 becomes 09, so the text has a fixed width.
TEST(SampleTimestamp, ZeroPaddedTwentyFourHourClock) {
    struct Case {
        CivilTime t;
        const char* text;
    } cases[] = {
        {{2024, 3, 4, 21, 5, 3}, "03/04/2024 21:05:03"}, {{2024, 3, 4, 9, 5, 3}, "03/04/2024 09:05:03"},
        {{2025, 1, 1, 0, 1, 0}, "01/01/2025 00:01:00"},  {{2025, 12, 31, 23, 59, 59}, "12/31/2025 23:59:59"},
        {{987, 7, 8, 12, 0, 0}, "07/08/0987 12:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatSampleTimestamp(c.t), c.text);
}

// The limit follows from 64-bit nanoseconds, which end at 9223372036854775807. 9223372036 seconds
// still fit; one second more would overflow when multiplied by a billion.
TEST(SamplerPeriod, OnlyPositivePeriodsThatFitInNanoseconds) {
    EXPECT_EQ(samplerPeriod(5).value(), 5s);
    EXPECT_EQ(samplerPeriod(9223372036).value(), std::chrono::nanoseconds(9223372036000000000));
    for (std::int64_t bad : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{9223372037},
                             std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        auto p = samplerPeriod(bad);
        EXPECT_FALSE(p.isOk()) << bad;
        if (!p.isOk()) {
            // The refused number has to appear in the message, so that whoever set it can
            // recognise it.
            EXPECT_NE(p.message().find(std::to_string(bad)), std::string::npos) << p.message();
        }
    }
}

namespace {

struct FakeMachine {
    // Atomic because a running sampler may use the sources on another thread than the one that
    // holds the fixture.
    std::atomic<int> cycles{0};
    std::atomic<bool> cpuFails{false};
    std::atomic<bool> memoryFails{false};

    // The lambdas keep a pointer to this object, so it must outlive each use of the sources.
    SampleSources sources() {
        return SampleSources{
            [this]() -> Result<double> {
                if (cpuFails) return Result<double>::fail("no system times");
                return Result<double>::of(12.5);
            },
            [this]() -> Result<double> {
                if (memoryFails) return Result<double>::fail("no memory status");
                return Result<double>::of(40);
            },
            [this] {
                // The cycle number becomes the seconds, so a timestamp tells which sample it is:
                // the first ends in 00, the fourth in 03.
                const int n = cycles++;
                return CivilTime{2024, 3, 4, 9, 5, n};
            },
        };
    }
};

class SamplerTest : public historytest::InTempDir {
protected:
    HistoryStore store;
    asio::thread_pool lane{1};
    FakeMachine machine;

    // Takes the store's lock itself, so callers use it outside their own hold on that lock.
    std::size_t entries() {
        std::lock_guard hold(store.historicalDataLock);
        return historyData(store).Entries ? historyData(store).Entries->size() : 0;
    }
    // Reads the file back through the JSON reader, which lets tests look at entries without
    // spelling out the text.
    HistoricalData fileDocument() {
        HistoricalData data;
        auto text = readFile("json/historical_data.json");
        EXPECT_TRUE(text.has_value());
        if (text) {
            EXPECT_TRUE(json::read(*text, data).isOk()) << *text;
        }
        return data;
    }
};

} // namespace

// Two cycles, so the file must show the second entry added after the first, and not in its place.
// A good cycle writes nothing to the log.
TEST_F(SamplerTest, ASampleIsAppendedAndSaved) {
    takeSample(store, machine.sources());
    takeSample(store, machine.sources());
    EXPECT_EQ(
        readFile("json/historical_data.json"),
        "{\"historical_data\":[{\"timestamp\":\"03/04/2024 09:05:00\",\"cpu_history\":12.5,\"memory_history\":40},"
        "{\"timestamp\":\"03/04/2024 09:05:01\",\"cpu_history\":12.5,\"memory_history\":40}]}\n");
    EXPECT_EQ(logged(), "");
}

// The readings fail one at a time. With memory failing, a good CPU value is already at hand, yet
// no half-filled entry may be stored and no file created.
TEST_F(SamplerTest, AFailedReadingSkipsTheCycleWithOneLine) {
    machine.cpuFails = true;
    takeSample(store, machine.sources());
    machine.cpuFails = false;
    machine.memoryFails = true;
    takeSample(store, machine.sources());
    EXPECT_EQ(entries(), 0u);
    EXPECT_FALSE(readFile("json/historical_data.json").has_value());
    const std::string lines = logged();
    EXPECT_NE(lines.find("Skipped a history sample: CPU reading failed: no system times\n"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Skipped a history sample: memory reading failed: no memory status\n"), std::string::npos)
        << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
}

// Removing the directory makes the next two saves fail. Each logs one line and leaves its entry in
// the store, so the fourth cycle writes four entries, not just its own.
TEST_F(SamplerTest, FailingSavesKeepTheEntriesAndTheNextGoodSaveWritesThemAll) {
    takeSample(store, machine.sources());
    fs::remove_all("json");
    takeSample(store, machine.sources());
    takeSample(store, machine.sources());
    EXPECT_EQ(entries(), 3u);
    const std::string lines = logged();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
    EXPECT_NE(lines.find("Failed to save historical data: open json/historical_data.json: "), std::string::npos)
        << lines;

    fs::create_directory("json");
    takeSample(store, machine.sources());
    HistoricalData saved = fileDocument();
    ASSERT_TRUE(saved.Entries.has_value());
    ASSERT_EQ(saved.Entries->size(), 4u);
    EXPECT_EQ((*saved.Entries)[3].Timestamp, "03/04/2024 09:05:03");
}

// Both an absent and an empty list must lead to exactly one entry, so nothing from before the
// replacement may return with the next sample.
TEST_F(SamplerTest, AfterAReplacementTheNextSampleStartsTheNewList) {
    for (auto replacement : {HistoricalData{}, HistoricalData{std::vector<HistoryEntry>{}}}) {
        {
            // Held for the replacement only; the block ends before takeSample and entries, the
            // latter of which takes this lock.
            std::lock_guard hold(store.historicalDataLock);
            replaceHistory(store, replacement);
        }
        takeSample(store, machine.sources());
        EXPECT_EQ(entries(), 1u);
    }
}

TEST_F(SamplerTest, RunsOnAFixedScheduleFirstAfterOnePeriod) {
    asio::io_context io;
    const auto period = 50ms;
    asio::co_spawn(io, runSampler(store, period, machine.sources(), lane), asio::detached);
    std::thread runner([&io] { io.run(); });

    std::this_thread::sleep_for(25ms);
    // Halfway through the first period nothing may have been saved. The result is just noted here
    // and checked once the threads have ended.
    const bool fileBeforeFirstPeriod = fs::exists("json/historical_data.json");
    std::this_thread::sleep_for(500ms);
    // Ends io.run() although the sampler still has firings ahead; without it the join below would
    // wait on.
    io.stop();
    runner.join();
    lane.join(); // a cycle still on the lane hands its end to io, which must outlive it

    EXPECT_FALSE(fileBeforeFirstPeriod);
    // About ten periods went by; a loaded machine may lose a few, never gain.
    const std::size_t n = entries();
    // About 525 ms at 50 ms each gives ten firings, the first at 50 ms. The lower bound leaves
    // room for a slow machine, the upper one for a single extra.
    EXPECT_GE(n, 5u);
    EXPECT_LE(n, 11u);
    // The file holds every entry of the store, in order.
    HistoricalData saved = fileDocument();
    ASSERT_TRUE(saved.Entries.has_value());
    EXPECT_EQ(saved.Entries->size(), n);
}

// The next firing stays on the grid set by the first, whatever time a cycle took. When one or more
// firings have been missed, the latest of them is returned, already due, and earlier ones are
// dropped: scheduled at 100 and ending at 450, the result is 400, not 200 or 500.
TEST(SamplerSchedule, NextFiring) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0{};
    const auto p = 100ms;
    struct Case {
        const char* name;
        std::chrono::milliseconds scheduled; // the firing just taken, after t0
        std::chrono::milliseconds now;       // when its cycle ended
        std::chrono::milliseconds next;
    } cases[] = {
        {"a quick cycle waits for the next scheduled firing", 100ms, 130ms, 200ms},
        {"a cycle ending exactly on the next firing takes it", 100ms, 200ms, 200ms},
        {"an overrun leaves one firing pending, at once", 100ms, 250ms, 200ms},
        {"firings missed beyond the pending one are dropped", 100ms, 450ms, 400ms},
        {"a late wake-up keeps the original schedule", 300ms, 310ms, 400ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nextFiring(t0 + c.scheduled, p, t0 + c.now) - t0, c.next);
    }
    // Periods of centuries end at the end of time instead of wrapping around.
    EXPECT_EQ(nextFiring(t0 + 1s, std::chrono::nanoseconds::max(), t0 + 2s), Clock::time_point::max());
}

// Dropping in batches lets the list run a little over its bound, here by an eighth, so that not
// every sample beyond 16 causes a trim.
TEST_F(SamplerTest, ABoundDropsTheOldestInBatchesAndTheFileFollows) {
    store.maxSamples = 16; // trims once the list holds more than 16 + 2
    std::size_t most = 0;
    for (int i = 0; i < 40; ++i) {
        takeSample(store, machine.sources());
        // Measured after the cycle has returned, when the trim is done, so the 19 entries before
        // it do not show and the peak is 18.
        most = std::max(most, entries());
        std::lock_guard hold(store.historicalDataLock);
        auto document = historyDocument(store);
        ASSERT_TRUE(document.isOk());
        // The cycles that trim are the telling ones: the file then has to lose entries at its
        // front, not just gain one at its end.
        ASSERT_EQ(readFile("json/historical_data.json"), document.value()) << i;
    }
    EXPECT_EQ(most, 18u);
    // Trimmed back to 16 at the 19th sample and every third one after: the
    // 40th leaves samples 24..39.
    EXPECT_EQ(entries(), 16u);
    const HistoricalData kept = fileDocument();
    ASSERT_TRUE(kept.Entries.has_value());
    EXPECT_EQ(kept.Entries->front().Timestamp, "03/04/2024 09:05:24") << "the oldest went";
    EXPECT_EQ(kept.Entries->back().Timestamp, "03/04/2024 09:05:39");
    EXPECT_EQ(logged(), "");
}

// maxSamples stays at its default here. The same 40 cycles that the bound of 16 would cut keep
// their first sample, in the store and in the file.
TEST_F(SamplerTest, WithoutABoundNothingIsDropped) {
    for (int i = 0; i < 40; ++i) takeSample(store, machine.sources());
    EXPECT_EQ(entries(), 40u);
    EXPECT_EQ(fileDocument().Entries->front().Timestamp, "03/04/2024 09:05:00");
}
