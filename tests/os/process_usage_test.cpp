// This process's own usage and the processor count, against the machine the
// tests run on: Linux, or Windows under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os/process_usage.hpp"
#include "os/processors.hpp"
#include "sysinfo/underwine.hpp"

using namespace hostpulse::os;

TEST(ProcessUsage, CPUTimeGrowsWithWorkAndTheFactsAreThisProcesss) {
    const auto first = readProcessUsage();
    ASSERT_TRUE(first) << first.message();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    volatile unsigned spin = 0;
    while (std::chrono::steady_clock::now() < until) spin = spin + 1;
    // Touch some memory so the resident figure has something to show.
    std::vector<char> block(16 << 20, 1);
    const auto second = readProcessUsage();
    ASSERT_TRUE(second) << second.message();
    EXPECT_GT(second.value().cpuSeconds, first.value().cpuSeconds);
    // Spinning 0.3 s of wall time cannot take more than a few seconds of CPU.
    EXPECT_LT(second.value().cpuSeconds - first.value().cpuSeconds, 5.0);
    EXPECT_GT(second.value().residentBytes, std::uint64_t{16} << 20);
    EXPECT_LT(second.value().residentBytes, std::uint64_t{64} << 30);
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The test process started a little while ago, not at boot and not in the future.
    EXPECT_LE(second.value().startTimeSeconds, now + 1);
    EXPECT_GT(second.value().startTimeSeconds, now - 3600);
    EXPECT_EQ(second.value().startTimeSeconds, first.value().startTimeSeconds);
    EXPECT_GT(block[12345], 0);
}

TEST(ProcessUsage, OpenHandlesCountTheFilesThisProcessOpens) {
    if (hostpulse::test::underWine()) GTEST_SKIP() << "Wine's GetProcessHandleCount always reports 0";
    const auto dir = std::filesystem::temp_directory_path();
    const auto before = readProcessUsage();
    ASSERT_TRUE(before) << before.message();
    std::vector<std::FILE*> files;
    for (int i = 0; i < 5; ++i) {
        const auto path = dir / ("hostpulse-handles-" + std::to_string(i) + ".txt");
        files.push_back(std::fopen(path.string().c_str(), "w"));
        ASSERT_NE(files.back(), nullptr);
    }
    const auto during = readProcessUsage();
    ASSERT_TRUE(during) << during.message();
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::fclose(files[i]);
        std::filesystem::remove(dir / ("hostpulse-handles-" + std::to_string(i) + ".txt"));
    }
    EXPECT_GE(during.value().openHandles, before.value().openHandles + 5);
    EXPECT_LT(during.value().openHandles, before.value().openHandles + 50);
    EXPECT_STRNE(openHandlesFamily(), "");
}

TEST(ProcessUsage, LogicalProcessorsAreThoseTheSystemRuns) {
    const unsigned n = logicalProcessorCount();
    EXPECT_GE(n, 1u);
    if (std::thread::hardware_concurrency() != 0) {
        EXPECT_EQ(n, std::thread::hardware_concurrency());
    }
}
