// The OS facilities against the machine the tests run on: Linux, or Windows under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "os/disk.hpp"
#include "os/host.hpp"
#include "os/memory.hpp"
#include "os/system_times.hpp"

namespace fs = std::filesystem;
using namespace hostpulse::os;

// Runs the readers of processor times, memory, disk space, host name and platform against the real
// machine, so no exact figures can be expected. The tests check relations that hold on any
// machine, such as free never above total, and repeat or compare readings where one alone proves
// little. Each result is asserted before its value is used, and its message is printed on failure.
TEST(RealPlatform, SystemTimesGrowAndKernelIncludesIdle) {
    const auto first = readSystemTimes();
    ASSERT_TRUE(first) << first.message();
    // Keep a processor busy so user or kernel time must advance.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    // Volatile makes the compiler keep the loop's writes, which would otherwise be free to vanish.
    volatile unsigned spin = 0;
    while (std::chrono::steady_clock::now() < until) spin = spin + 1;
    const auto second = readSystemTimes();
    ASSERT_TRUE(second) << second.message();
    for (const auto* t : {&first.value(), &second.value()}) {
        EXPECT_GT(t->idle, 0);
        EXPECT_GE(t->kernel, t->idle);
        EXPECT_GT(t->user, 0);
    }
    // Idle time may stand still if the processors were busy throughout, so equality passes here.
    EXPECT_GE(second.value().idle, first.value().idle);
    // Kernel time contains idle time, so idle is taken off once: user 50, kernel 300 and idle 280
    // make 70 busy.
    EXPECT_GT(second.value().user + second.value().kernel - second.value().idle,
              first.value().user + first.value().kernel - first.value().idle);
}

TEST(RealPlatform, MemoryStatus) {
    const auto m = readMemoryStatus();
    ASSERT_TRUE(m) << m.message();
    EXPECT_GT(m.value().totalBytes, 0u);
    EXPECT_LE(m.value().availableBytes, m.value().totalBytes);
    EXPECT_LE(m.value().loadPercent, 100u);
}

TEST(RealPlatform, RootMeansTheVolumeOfTheWorkingDirectory) {
    // On Linux a tmpfs keeps this apart from the root file system.
    const fs::path dir = osName() == "linux" && fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                                             : fs::temp_directory_path();
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    const auto root = readDiskSpace("/");
    const auto there = readDiskSpace(fs::absolute(dir).string());
    // The working directory belongs to the whole process. It is put back before the assertions,
    // since a failing one returns at once and would leave later tests in the other directory.
    fs::current_path(before);
    ASSERT_TRUE(root) << root.message();
    ASSERT_TRUE(there) << there.message();
    EXPECT_GT(root.value().totalBytes, 0u);
    // Total sizes are compared because free space can change between the two calls.
    EXPECT_EQ(root.value().totalBytes, there.value().totalBytes);
    EXPECT_LE(root.value().totalFreeBytes, root.value().totalBytes);
}

TEST(RealPlatform, HostName) {
    const auto name = readHostName();
    ASSERT_TRUE(name) << name.message();
    EXPECT_FALSE(name.value().empty());
    EXPECT_EQ(name.value().find('.'), std::string::npos);
    // A terminator counted into the string's length would show up here.
    EXPECT_EQ(name.value().find('\0'), std::string::npos);
}

TEST(RealPlatform, PlatformNameAndVersion) {
    const auto name = readPlatformName();
    ASSERT_TRUE(name) << name.message();
    EXPECT_FALSE(name.value().empty());
    EXPECT_NE(name.value().front(), '"');
    EXPECT_EQ(name.value().find('\0'), std::string::npos);
    const auto version = readPlatformVersion();
    ASSERT_TRUE(version) << version.message();
    EXPECT_FALSE(version.value().empty());
    if (osName() == "windows") {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(name.value().rfind("Microsoft ", 0), 0u) << name.value();
        EXPECT_NE(version.value().find(" Build "), std::string::npos) << version.value();
    }
}
