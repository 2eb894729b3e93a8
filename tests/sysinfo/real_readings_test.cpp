// The readings against the machine the tests run on: Linux, or Windows under Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "os/host.hpp"
#include "sysinfo/disk_reading.hpp"
#include "sysinfo/host_reading.hpp"
#include "sysinfo/memory_reading.hpp"
#include "underwine.hpp"

using namespace hostpulse::sysinfo;

TEST(RealReadings, Memory) {
    const auto m = readMemory();
    ASSERT_TRUE(m) << m.message();
    // The shift stays within a 32-bit unsigned: 64 times 2^20 is 67108864, a floor of 64 MiB.
    EXPECT_GT(m.value().totalBytes, 64u << 20);
    EXPECT_LE(m.value().usedBytes, m.value().totalBytes);
    EXPECT_LE(m.value().loadPercent, 100u);
}

TEST(RealReadings, DiskOfTheWorkingDirectory) {
    // A path that begins at the root does not depend on where the tests are started; on Windows it
    // means the root of the current drive.
    const auto d = readDisk("/");
    ASSERT_TRUE(d) << d.message();
    EXPECT_GT(d.value().totalBytes, 0u);
    EXPECT_LE(d.value().usedBytes, d.value().totalBytes);
    EXPECT_GE(d.value().usedPercent, 0);
    EXPECT_LE(d.value().usedPercent, 100);
}

TEST(RealReadings, DiskOfAMissingPathFails) {
    const auto d = readDisk("no-such-directory-here/x");
    ASSERT_FALSE(d);
    // The error has to carry the path as it was passed in, so that a failure can be traced to its
    // argument.
    EXPECT_NE(d.message().find("no-such-directory-here/x"), std::string::npos) << d.message();
}

TEST(RealReadings, Host) {
    const auto h = readHost();
    ASSERT_TRUE(h) << h.message();
    EXPECT_EQ(h.value().os, std::string(hostpulse::os::osName()));
    EXPECT_FALSE(h.value().hostname.empty());
    // A dot would mean that a domain came along with the name, and only the short host name is
    // accepted.
    EXPECT_EQ(h.value().hostname.find('.'), std::string::npos) << h.value().hostname;
    EXPECT_FALSE(h.value().platform.empty());
    EXPECT_FALSE(h.value().platformVersion.empty());
}

TEST(RealReadings, HostOfAFreshWinePrefix) {
    if (!hostpulse::test::underWine()) GTEST_SKIP() << "only a fresh Wine prefix has known defaults";
    // Only the presence of the variable counts, so even a value of 0 skips this test and enables
    // the next one.
    if (std::getenv("HOSTPULSE_WINE_WIN11")) GTEST_SKIP() << "this prefix was changed to Windows 11";
    const auto h = readHost();
    ASSERT_TRUE(h) << h.message();
    EXPECT_EQ(h.value().os, "windows");
    EXPECT_EQ(h.value().platform, "Microsoft Windows 7 Service Pack 1");
    EXPECT_EQ(h.value().platformVersion, "6.1.7601 Build 7601");
}

// Run by scripts/wine-win11-check in a prefix set up as Windows 10 with
// ProductName "Windows 10 Pro", CurrentBuildNumber 22631 and no CSDVersion.
TEST(RealReadings, HostOfAWindows11Prefix) {
    if (!std::getenv("HOSTPULSE_WINE_WIN11")) GTEST_SKIP() << "needs a prefix prepared by scripts/wine-win11-check";
    const auto h = readHost();
    ASSERT_TRUE(h) << h.message();
    // The prefix's ProductName says 10, so the 11 has to be derived from the build: 22631 lies in
    // the Windows 11 range, which starts at 22000. Without a CSDVersion no service pack text
    // follows.
    EXPECT_EQ(h.value().platform, "Microsoft Windows 11 Pro");
    EXPECT_EQ(h.value().platformVersion, "10.0.22631 Build 22631");
}
