#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sysinfo/cpu_reading.hpp"

using hostpulse::Result;
using hostpulse::os::SystemTimes;
using namespace hostpulse::sysinfo;

TEST(CPUSample, KernelTimeIncludesIdle) {
    const CPUSample s = toCPUSample(SystemTimes{30, 50, 15}); // idle, kernel, user
    EXPECT_DOUBLE_EQ(s.busy, 35);                             // 15 + (50 - 30)
    EXPECT_DOUBLE_EQ(s.all, 65);                              // busy + idle
}

TEST(CPUPercent, RulesApplyInOrderAndClamp) {
    struct Case {
        const char* what;
        CPUSample before, after;
        double expected;
    } cases[] = {
        {"quarter busy", {10, 100}, {20, 140}, 25},
        {"fully busy", {10, 100}, {30, 120}, 100},
        {"busy unchanged", {10, 100}, {10, 200}, 0},
        {"busy went back wins over all not grown", {10, 100}, {5, 90}, 0},
        {"busy grew, all unchanged", {10, 100}, {11, 100}, 100},
        {"busy grew, all went back", {10, 100}, {11, 50}, 100},
        {"busy grew more than all: clamped", {10, 100}, {40, 110}, 100},
        {"tiny spans", {1e6, 2e6}, {1e6 + 0.25, 2e6 + 1}, 25},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(cpuPercentBetween(c.before, c.after), c.expected) << c.what;
    }
}

namespace {
// Sources for the injected readings; a test sets `next` before each call.
Result<SystemTimes> next = Result<SystemTimes>::fail("unset");
Result<SystemTimes> fromNext() { return next; }
Result<SystemTimes> times(double idle, double kernel, double user) {
    return Result<SystemTimes>::of(SystemTimes{idle, kernel, user});
}
} // namespace

TEST(CPUReading, FirstReadingStoresItsTimesAndYieldsNoValue) {
    CPUReadingState state;
    next = times(100, 120, 20); // busy 40, all 140
    EXPECT_FALSE(takeCPUReading(state, fromNext));
    next = times(130, 160, 30); // busy 60, all 190
    const Result<double> p = takeCPUReading(state, fromNext);
    ASSERT_TRUE(p) << p.message();
    EXPECT_DOUBLE_EQ(p.value(), 40); // 20 of 50
}

TEST(CPUReading, FailedSystemTimesKeepTheStoredTimes) {
    CPUReadingState state;
    next = times(100, 120, 20);
    (void)takeCPUReading(state, fromNext);
    next = Result<SystemTimes>::fail("GetSystemTimes: access denied");
    const Result<double> failed = takeCPUReading(state, fromNext);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "GetSystemTimes: access denied");
    next = times(130, 160, 30);
    const Result<double> p = takeCPUReading(state, fromNext);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p.value(), 40); // measured against the first times
}

TEST(CPUReading, FailureWithNothingStoredStoresNothing) {
    CPUReadingState state;
    next = Result<SystemTimes>::fail("no times");
    EXPECT_FALSE(takeCPUReading(state, fromNext));
    EXPECT_FALSE(state.previous.has_value());
    next = times(1, 2, 3);
    EXPECT_FALSE(takeCPUReading(state, fromNext)); // now the first stored value
    EXPECT_TRUE(takeCPUReading(state, fromNext));
}

TEST(CPUReading, EachReadingReplacesTheStoredTimes) {
    CPUReadingState state;
    next = times(0, 0, 0);
    (void)takeCPUReading(state, fromNext);
    next = times(10, 10, 10); // busy 10, all 20
    EXPECT_DOUBLE_EQ(takeCPUReading(state, fromNext).value(), 50);
    next = times(10, 10, 10); // nothing happened since
    EXPECT_DOUBLE_EQ(takeCPUReading(state, fromNext).value(), 0);
}

namespace {
// Every call returns later times than the call before it, busy and idle both
// growing by one second. The pause between taking the count and returning
// lets a reading that took its times outside the lock be overtaken.
std::atomic<int> clockCount{0};
Result<SystemTimes> advancingClock() {
    const double n = clockCount.fetch_add(1) + 1;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return Result<SystemTimes>::of(SystemTimes{n, n, n}); // busy n, all 2n
}
} // namespace

TEST(CPUReading, OverlappingReadingsNeverYieldAValueFromOlderTimes) {
    CPUReadingState state;
    (void)takeCPUReading(state, advancingClock);
    constexpr int kThreads = 8;
    constexpr int kReadings = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kReadings; ++i) {
                const Result<double> p = takeCPUReading(state, advancingClock);
                if (!p || p.value() != 50) ++wrong; // older times would give 0
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    ASSERT_TRUE(state.previous.has_value());
    EXPECT_DOUBLE_EQ(state.previous->busy, clockCount.load()); // the newest times stay stored
}

TEST(CPUReading, ProcessReadingIsPrimedAndMeasuresTheRealSystem) {
    CPUReadingState state;
    primeCPUReading(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Result<double> p = readCPUPercent(state);
    ASSERT_TRUE(p) << p.message();
    EXPECT_GE(p.value(), 0);
    EXPECT_LE(p.value(), 100);
}
