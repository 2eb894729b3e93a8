/*
 * Exercises the query for video controllers, the runner that gives WMI jobs a time limit and one
 * turn at a time, and the Linux reader that builds the same rows from sysfs. The query tests use
 * the real system, and those that need known rows run under Wine only. The job tests use plain
 * lambdas, with atomics to see from outside what ran. The sysfs tests build a small device tree in
 * a temporary directory, point the reader at it and compare the rows.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "os/wmi.hpp"
#include "support/standin.hpp"

namespace {

namespace fs = std::filesystem;
using hostpulse::Status;
using hostpulse::os::PciSources;
using hostpulse::os::readPciDisplayControllers;
using hostpulse::os::runWmiJob;
using hostpulse::os::Win32_VideoController;
using hostpulse::test::TempDir;
using namespace std::chrono_literals;

constexpr const char* kQuery = "SELECT Name, AdapterRAM, DriverVersion FROM Win32_VideoController";

TEST(WmiQuery, RealVideoControllers) {
    std::vector<Win32_VideoController> rows;
    Status s = hostpulse::os::queryVideoControllers(kQuery, rows, 10s);
    ASSERT_TRUE(s) << s.message();
#ifndef _WIN32
    // Linux answers from sysfs.
    std::vector<Win32_VideoController> direct;
    ASSERT_TRUE(readPciDisplayControllers(PciSources{}, direct));
    // Only the counts are compared, as the machine's hardware is not known here.
    EXPECT_EQ(rows.size(), direct.size());
    return;
#endif
    if (!hostpulse::test::underWine()) GTEST_SKIP() << "the rows depend on the machine";
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Name, "VideoController1");
    EXPECT_EQ(rows[0].AdapterRAM, 536870912u);
    EXPECT_EQ(rows[0].DriverVersion, "30.0.14023.3004");
}

// Wine's rows hold only the properties selected, which gives a row that lacks
// some of the record's fields; Windows may differ, so these run under Wine only.
TEST(WmiQuery, MissingPropertyFailsAfterEveryRowIsRead) {
    if (!hostpulse::test::underWine()) GTEST_SKIP() << "relies on Wine's WMI";
    std::vector<Win32_VideoController> rows;
    Status s = hostpulse::os::queryVideoControllers("SELECT Name FROM Win32_VideoController", rows, 10s);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), "wmi: cannot load field \"AdapterRAM\" into a \"Win32_VideoController\": no such property");
    // The failure does not discard the row: the field that could be loaded is still filled in.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Name, "VideoController1");
}

TEST(WmiQuery, ComErrorWithoutASystemMessage) {
    if (!hostpulse::test::underWine()) GTEST_SKIP() << "relies on Wine's WMI";
    std::vector<Win32_VideoController> rows;
    Status s = hostpulse::os::queryVideoControllers("SELEKT nothing", rows, 10s);
    ASSERT_FALSE(s);
    // DISP_E_EXCEPTION, for which Wine has no message text.
    const std::string prefix = "error 2147614729 (FormatMessage failed with: ";
    // The number is the unsigned decimal form of 0x80020009. The reason inside the brackets is
    // left open and only the closing bracket is checked.
    EXPECT_EQ(s.message().substr(0, prefix.size()), prefix) << s.message();
    EXPECT_EQ(s.message().back(), ')');
}

TEST(WmiQuery, RowsOfTwoQueriesAreAppended) {
    std::vector<Win32_VideoController> once;
    ASSERT_TRUE(hostpulse::os::queryVideoControllers(kQuery, once, 10s));
    // Starting from a copy of the first result shows that a query adds to the vector instead of
    // clearing it: one row becomes two.
    std::vector<Win32_VideoController> twice = once;
    ASSERT_TRUE(hostpulse::os::queryVideoControllers(kQuery, twice, 10s));
    EXPECT_EQ(twice.size(), 2 * once.size());
}

TEST(WmiJob, YieldsTheJobsStatus) {
    EXPECT_TRUE(runWmiJob(5s, [] { return Status::ok(); }));
    EXPECT_EQ(runWmiJob(5s, [] { return Status::fail("boom"); }).message(), "boom");
}

TEST(WmiJob, AnOverrunningJobTimesOutAndKeepsItsTurn) {
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    // The timeout ends the wait, not the job. The lambda goes on using release and finished by
    // reference, so this test must not return before the job has ended.
    Status first = runWmiJob(200ms, [&] {
        while (!release) std::this_thread::sleep_for(5ms);
        finished = true;
        return Status::ok();
    });
    EXPECT_EQ(first.message(), "wmi: query timed out after 200ms");
    // The first job still runs: the next one cannot start within its bound.
    std::atomic<bool> secondRan{false};
    EXPECT_EQ(runWmiJob(300ms,
                        [&] {
                            secondRan = true;
                            return Status::ok();
                        })
                  .message(),
              "wmi: query timed out after 300ms");
    EXPECT_FALSE(secondRan);
    // Freeing the first job is what lets a later one start. Until then each further call would use
    // up its own limit waiting.
    release = true;
    // Once it ends, the turn passes on.
    EXPECT_TRUE(runWmiJob(10s, [] { return Status::ok(); }));
    // The call above could succeed only after the first job had given up its turn, so that job
    // must have run to its end.
    EXPECT_TRUE(finished);
}

TEST(WmiJob, JobsNeverOverlap) {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    auto job = [&] {
        const int now = ++running;
        // The highest number of jobs seen inside at once. Two overlapping jobs would make it 2.
        if (now > most) most = now;
        // Staying inside for a while gives an overlap time to show. Four jobs in turn need about
        // 80 ms, far below the 20 s limit.
        std::this_thread::sleep_for(20ms);
        --running;
        return Status::ok();
    };
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) callers.emplace_back([&] { EXPECT_TRUE(runWmiJob(20s, job)); });
    for (auto& t : callers) t.join();
    EXPECT_EQ(most.load(), 1);
}

// A small sysfs tree: two display controllers (out of address order on
// purpose), an audio device, and a module with a version.
class PciTree : public ::testing::Test {
protected:
    TempDir root;
    PciSources sources;

    // The stream is a temporary, so the file is flushed and closed when the statement ends and can
    // be read straight away.
    void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Values end in a line break, as in sysfs, so the reader has to strip it. An empty driver
    // leaves out the DRIVER line.
    void device(const std::string& address, const std::string& cls, const std::string& vendor, const std::string& dev,
                const std::string& driver) {
        const fs::path d = root.path() / "devices" / address;
        write(d / "class", cls + "\n");
        write(d / "vendor", vendor + "\n");
        write(d / "device", dev + "\n");
        write(d / "uevent", (driver.empty() ? "" : "DRIVER=" + driver + "\n") + "PCI_SLOT_NAME=" + address + "\n");
    }

    void SetUp() override {
        device("0000:01:00.0", "0x030000", "0x10de", "0x1eb8", "nvidia");
        // The id is in capitals here but in small letters in the database, so the lookup must not
        // depend on case.
        device("0000:00:02.0", "0x030000", "0x8086", "0x3E9B", "i915");
        // Class 0x04 is left out of the rows, while 0x0300 and 0x0380 both count as display
        // controllers, giving three rows from four devices.
        device("0000:00:1f.3", "0x040300", "0x8086", "0xa348", "snd_hda_intel");
        device("0000:02:00.0", "0x038000", "0x1234", "0x1111", "virtio-pci");
        write(root.path() / "module" / "nvidia" / "version", "535.104.05\n");
        write(root.path() / "module" / "virtio_pci" / "version", "1\n");
        // The lists cover three outcomes: 8086 with 3e9b is fully named, 10de is known but its
        // 1eb8 is not, and 1234 is not there at all. The doubly indented line and the class
        // section must not be taken for devices or vendors.
        write(root.path() / "pci.ids", "# comment\n"
                                       "10de  NVIDIA Corporation\n"
                                       "\t1eb0  TU104GL [Quadro RTX 5000]\n"
                                       "8086  Intel Corporation\n"
                                       "\t3e98  UHD Graphics 630 (Desktop 9 Series)\n"
                                       "\t3e9b  UHD Graphics 630 (Mobile)\n"
                                       "\t\t1028 0869  Vostro 3470\n"
                                       "C 03  Display controller\n"
                                       "\t00  VGA compatible controller\n");
        sources.devices = root.path() / "devices";
        sources.modules = root.path() / "module";
        // The first path does not exist, so the reader has to pass over it and go on to the
        // second.
        sources.idDatabases = {root.path() / "missing.ids", root.path() / "pci.ids"};
    }
};

TEST_F(PciTree, DisplayControllersInAddressOrder) {
    std::vector<Win32_VideoController> rows;
    Status s = readPciDisplayControllers(sources, rows);
    ASSERT_TRUE(s) << s.message();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Name, "Intel Corporation UHD Graphics 630 (Mobile)");
    EXPECT_EQ(rows[0].DriverVersion, ""); // i915 declares no version
    EXPECT_EQ(rows[1].Name, "NVIDIA Corporation Device 1eb8");
    EXPECT_EQ(rows[1].DriverVersion, "535.104.05");
    EXPECT_EQ(rows[2].Name, "1234:1111");
    EXPECT_EQ(rows[2].DriverVersion, "1"); // virtio-pci's module is virtio_pci
    // Nothing in the tree states a memory size, and the field stays 0.
    for (const auto& row : rows) EXPECT_EQ(row.AdapterRAM, 0u);
}

TEST_F(PciTree, WithoutADatabaseNamesAreIds) {
    sources.idDatabases = {root.path() / "missing.ids"};
    std::vector<Win32_VideoController> rows;
    ASSERT_TRUE(readPciDisplayControllers(sources, rows));
    ASSERT_EQ(rows.size(), 3u);
    // The id appears in small letters although the device file has 0x3E9B.
    EXPECT_EQ(rows[0].Name, "8086:3e9b");
    EXPECT_EQ(rows[1].Name, "10de:1eb8");
}

TEST_F(PciTree, ErrorsNameTheSource) {
    std::vector<Win32_VideoController> rows;
    sources.devices = root.path() / "nowhere";
    Status s = readPciDisplayControllers(sources, rows);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message().rfind("wmi: cannot read " + sources.devices.string() + ": ", 0), 0u) << s.message();

    sources.devices = root.path() / "devices";
    // One unreadable file fails the whole call rather than dropping that device from the rows. The
    // devices path was restored first, so the error can only come from this file.
    fs::remove(root.path() / "devices" / "0000:01:00.0" / "vendor");
    s = readPciDisplayControllers(sources, rows);
    ASSERT_FALSE(s);
    const std::string vendor = (root.path() / "devices" / "0000:01:00.0" / "vendor").string();
    EXPECT_EQ(s.message().rfind("wmi: cannot read " + vendor + ": ", 0), 0u) << s.message();
}

} // namespace
