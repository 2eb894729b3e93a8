/*
 * Gives each test a store in a fresh folder and lets it set the time by hand, so hours of readings
 * can be recorded without waiting. A test calls open first, since the steps, the flush and the
 * queries all use the store it makes. Steps go through recordAt into the store, and range turns
 * names or groups into series before it queries them. Opening again closes the old store and reads
 * the same files, which is how a restart is played.
 */
#pragma once
// A store in a throwaway folder, with a clock the test moves and its log kept.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/query.hpp"
#include "archive/store.hpp"

namespace hostpulse::archive::testing {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              (std::string("hostpulse-store-") + info->test_suite_name() + "-" + info->name() + "-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        // Clears what an earlier run with the same seed may have left.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The store must let go of its files first, because Windows removes no open file.
        store.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    StoreSettings settings(const std::string& name = "readings.db") {
        StoreSettings s;
        s.path = (dir / name).string();
        s.stepSeconds = 2;
        // Reads the member at each call, so a test moves the store's clock by assigning to now.
        s.now = [this] { return now; };
        s.log = [this](std::string_view line) { log.emplace_back(line); };
        return s;
    }

    void open(StoreSettings s) {
        // Without this the new store would open the file while the old one still held it.
        store.reset();
        store = openStore(std::move(s));
    }
    void open() { open(settings()); }

    // One step at `now`: each series with its value.
    void step(std::vector<SeriesValue> values) { recordAt(now, std::move(values), {}); }

    // One step at `time` with these series and this process table.
    void stepAt(std::int64_t time, std::vector<SeriesValue> values, std::vector<ProcessSample> processes) {
        recordAt(static_cast<double>(time), std::move(values), std::move(processes));
    }

    // The time given is the step's own; the store's clock stays where now is.
    void recordAt(double time, std::vector<SeriesValue> values, std::vector<ProcessSample> processes) {
        StepSeries s;
        s.time = time;
        s.stepSeconds = 2;
        s.values = std::move(values);
        s.processes = std::move(processes);
        recordStep(*store, s);
    }

    void flush() {
        const Status s = flushStore(*store);
        // A failure leaves only this helper, and the test itself goes on.
        ASSERT_TRUE(s) << s.message();
    }

    RangeAnswer range(std::int64_t from, std::int64_t to, std::size_t points, std::vector<std::string> series) {
        auto names = resolveSeries(*store, series);
        EXPECT_TRUE(names) << (names ? "" : names.message());
        if (!names) return {};
        auto a = queryRange(*store, {from, to, points, names.value()});
        EXPECT_TRUE(a) << (a ? "" : a.message());
        return a ? a.value() : RangeAnswer{};
    }

    fs::path dir;
    double now = 1765900800; // 2025-12-16 16:00:00 UTC, on the hour
    std::vector<std::string> log;
    // Declared last and so destroyed first, while the clock and the log its callbacks use still
    // exist.
    std::unique_ptr<Store> store;
};

} // namespace hostpulse::archive::testing
