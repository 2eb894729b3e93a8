// The Windows back end of the wider readings against what the system tells
// through other means. Under Wine most of them hold real data; where Wine has
// none (disk performance, thermal zones) the clean "not available" path.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <windows.h>

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "os/core_times.hpp"
#include "os/disk_counters.hpp"
#include "os/net_counters.hpp"
#include "os/process_table.hpp"
#include "os/temperatures.hpp"
#include "os/uptime.hpp"
#include "os/volumes.hpp"
#include "os/windows/interface_kind.hpp"
#include "os/windows/wide.hpp"
#include "os/windows/wmi_query.hpp"
#include "os/wmi.hpp"
#include "support/standin.hpp"

using namespace hostpulse::os;
using hostpulse::Status;
using hostpulse::test::underWine;
using namespace std::chrono_literals;

namespace {

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301 units of 100 ns.
std::uint64_t fileTimeUnits(const FILETIME& t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

// GetThreadTimes fills all four times, but kernel time is left out here so that the result can be
// compared with CoreTimes::user.
std::uint64_t threadUserTime(HANDLE thread) {
    FILETIME created{}, exited{}, kernel{}, user{};
    EXPECT_TRUE(GetThreadTimes(thread, &created, &exited, &kernel, &user));
    return fileTimeUnits(user);
}

// Summed over all cores because the scheduler may move the busy thread from one to another while
// it runs.
std::uint64_t sumUser(const std::vector<CoreTimes>& cores) {
    std::uint64_t sum = 0;
    for (const CoreTimes& c : cores) sum += c.user;
    return sum;
}

} // namespace

TEST(WindowsCoreTimes, OneEntryPerProcessorGrowingWithABusyThread) {
    std::vector<CoreTimes> before(100, CoreTimes{1, 1, 1}); // replaced, not added to
    Status s = readCoreTimes(before);
    ASSERT_TRUE(s) << s.message();
    // Counted over all processor groups, since one group holds at most 64 processors.
    ASSERT_EQ(before.size(), GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
    if (underWine()) {
        EXPECT_EQ(before.size(), std::thread::hardware_concurrency()); // the host's count
    }
    EXPECT_EQ(coreTimeUnitsPerSecond(), 10'000'000u);

    // A thread of ours burns 0.3 s of user time; each core's counters can only
    // have grown, and together their user time by at least most of that.
    std::uint64_t burnt = 0;
    // GetCurrentThread returns a pseudo handle that means whichever thread uses it, so it has to
    // be taken inside the lambda. The main thread reads burnt only after join, which orders the
    // write before the read.
    std::thread busy([&] {
        HANDLE self = GetCurrentThread();
        const std::uint64_t start = threadUserTime(self);
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        volatile unsigned spins = 0;
        // 3,000,000 units of 100 ns are 0.3 s of user time. On a loaded machine that may take much
        // longer by the wall clock, hence the separate limit of 20 s. The inner loop keeps the
        // thread in user code between two looks at the clocks.
        while (threadUserTime(self) - start < 3'000'000 && std::chrono::steady_clock::now() < giveUp) {
            for (int i = 0; i < 100000; ++i) spins = spins + 1;
        }
        // The time really used, which may pass the target by part of a round, is what the cores
        // are compared with.
        burnt = threadUserTime(self) - start;
    });
    busy.join();
    ASSERT_GE(burnt, 3'000'000u) << "the busy thread got no processor time within 20 s";

    std::vector<CoreTimes> after;
    s = readCoreTimes(after);
    ASSERT_TRUE(s) << s.message();
    // Must hold before the loop below, which indexes both vectors with the same i.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_GE(after[i].user, before[i].user) << "core " << i;
        EXPECT_GE(after[i].system, before[i].system) << "core " << i;
        EXPECT_GE(after[i].idle, before[i].idle) << "core " << i;
    }
    // Both sides count in ticks of the host's clock: one tick of slack.
    EXPECT_GE(sumUser(after) - sumUser(before) + 100'000, burnt * 8 / 10);
}

TEST(WindowsCoreTimes, TheTimesOfAllCoresAddUpToTheWallClock) {
    std::vector<CoreTimes> before, after;
    ASSERT_TRUE(readCoreTimes(before));
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(readCoreTimes(after));
    // Measured rather than taken as 1 s, because sleep_for may overrun.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double counted = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        counted += static_cast<double>((after[i].user + after[i].system + after[i].idle) -
                                       (before[i].user + before[i].system + before[i].idle));
    }
    // Idle counted once (not again inside the kernel time), in 100 ns units.
    const double perCore = counted / static_cast<double>(coreTimeUnitsPerSecond()) / static_cast<double>(after.size());
    // On 8 cores, one second adds about 80,000,000 units; divided by 10,000,000 and by 8 that is
    // 1.0. Were idle time also left inside the kernel time, a mostly idle machine would come out
    // near 2.0 and break the upper bound.
    EXPECT_GT(perCore, elapsed * 0.7);
    EXPECT_LT(perCore, elapsed * 1.3);
}

TEST(WindowsNetCounters, LoopbackCountsWhatIsSentOverIt) {
    if (!underWine()) GTEST_SKIP() << "Windows keeps no byte counts on its loopback pseudo-interface";
    // Leftover entries show whether the reader replaces what the caller passes in; the check for
    // "stale" below would find them.
    std::vector<InterfaceCounters> before(3, InterfaceCounters{"stale", 1, 1, true, false, false});
    Status s = readInterfaceCounters(before);
    ASSERT_TRUE(s) << s.message();
    std::set<std::string> names;
    for (const InterfaceCounters& i : before) {
        EXPECT_FALSE(i.name.empty());
        EXPECT_TRUE(names.insert(i.name).second) << "listed twice: " << i.name;
    }
    EXPECT_EQ(names.count("stale"), 0u);
    // The pointer leads into the vector given, so it holds only while that vector is unchanged.
    // The second reading therefore goes into a vector of its own, and lo stays usable for the
    // comparison.
    auto loopback = [](const std::vector<InterfaceCounters>& all) {
        const auto it = std::find_if(all.begin(), all.end(), [](const InterfaceCounters& i) { return i.loopback; });
        return it == all.end() ? nullptr : &*it;
    };
    const InterfaceCounters* lo = loopback(before);
    ASSERT_NE(lo, nullptr);
    EXPECT_EQ(lo->name, "lo"); // Wine passes the host's name on
    EXPECT_TRUE(lo->up);

    constexpr std::size_t kBytes = 4 << 20;
    asio::io_context io;
    // Port 0 lets the system pick a free port, which the sender learns from local_endpoint. The
    // acceptor listens as soon as it is built, so the sender may connect before the reader thread
    // reaches accept.
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    std::size_t received = 0;
    std::thread reader([&] {
        asio::ip::tcp::socket peer = acceptor.accept();
        std::vector<char> buffer(64 * 1024);
        asio::error_code ec;
        // At the end of the stream read_some returns 0 and sets ec, which ends the loop.
        for (std::size_t n; (n = peer.read_some(asio::buffer(buffer), ec)) > 0 && !ec;) received += n;
    });
    {
        // The socket closes at the end of this block, and that gives the reader its end of stream.
        // If it lived on past the join, both sides would wait for each other.
        asio::ip::tcp::socket sender(io);
        sender.connect(acceptor.local_endpoint());
        const std::vector<char> payload(kBytes, 'x');
        asio::write(sender, asio::buffer(payload));
    }
    reader.join();
    ASSERT_EQ(received, kBytes);

    std::vector<InterfaceCounters> after;
    ASSERT_TRUE(readInterfaceCounters(after));
    const InterfaceCounters* lo2 = loopback(after);
    ASSERT_NE(lo2, nullptr);
    // At least, not exactly: packet headers and other programs' loopback traffic count too. The
    // same 4 MiB show up in both directions because the interface receives what it sends.
    EXPECT_GE(lo2->receiveBytes, lo->receiveBytes + kBytes);
    EXPECT_GE(lo2->transmitBytes, lo->transmitBytes + kBytes);
}

// Rows as Windows lists them for one machine with a wired adapter and its
// lightweight filters, a second adapter, Wi-Fi, a tunnel and a virtual switch.
TEST(WindowsNetCounters, FilterAndVirtualRowsAreToldFromRealLinks) {
    // Rows with the same mac stand for one adapter and the filters stacked on it, since a filter
    // row carries its adapter's address.
    struct Case {
        const wchar_t* alias;
        unsigned char mac; // last byte of the physical address; 0: none
        bool hardware;
        bool filterFlag;
        IFTYPE type;
        TUNNEL_TYPE tunnel;
        bool expected;
    } cases[] = {
        {L"Ethernet", 1, true, false, IF_TYPE_ETHERNET_CSMACD, TUNNEL_TYPE_NONE, false},
        {L"Ethernet-WFP Native MAC Layer LightWeight Filter-0000", 1, true, true, IF_TYPE_ETHERNET_CSMACD,
         TUNNEL_TYPE_NONE, true},
        // Filter rows that lack the flag: known by name and address.
        {L"Ethernet-QoS Packet Scheduler-0000", 1, true, false, IF_TYPE_ETHERNET_CSMACD, TUNNEL_TYPE_NONE, true},
        {L"Ethernet-WFP 802.3 MAC Layer LightWeight Filter-0000", 1, true, false, IF_TYPE_ETHERNET_CSMACD,
         TUNNEL_TYPE_NONE, true},
        // A second adapter: its own address, a name that merely starts alike.
        {L"Ethernet 2", 2, true, false, IF_TYPE_ETHERNET_CSMACD, TUNNEL_TYPE_NONE, false},
        {L"Ethernet-Backup", 3, true, false, IF_TYPE_ETHERNET_CSMACD, TUNNEL_TYPE_NONE, false},
        {L"Wi-Fi", 4, true, false, IF_TYPE_IEEE80211, TUNNEL_TYPE_NONE, false},
        {L"Wi-Fi-Native WiFi Filter Driver-0000", 4, true, false, IF_TYPE_IEEE80211, TUNNEL_TYPE_NONE, true},
        {L"Local Area Connection* 1", 5, false, false, IF_TYPE_IEEE80211, TUNNEL_TYPE_NONE, true},
        {L"Teredo Tunneling Pseudo-Interface", 0, false, false, IF_TYPE_TUNNEL, TUNNEL_TYPE_TEREDO, true},
        {L"6to4 Adapter", 0, true, false, IF_TYPE_ETHERNET_CSMACD, TUNNEL_TYPE_6TO4, true},
        {L"vEthernet (Default Switch)", 6, false, false, IF_TYPE_ETHERNET_CSMACD, TUNNEL_TYPE_NONE, true},
        {L"Loopback Pseudo-Interface 1", 0, false, false, IF_TYPE_SOFTWARE_LOOPBACK, TUNNEL_TYPE_NONE, true},
    };
    std::vector<MIB_IF_ROW2> rows(std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        MIB_IF_ROW2& row = rows[i];
        // Zeroing first leaves the address length at 0 for rows without a mac, and keeps the alias
        // terminated, as wcsncpy adds no terminator when the text fills its limit.
        std::memset(&row, 0, sizeof row);
        wcsncpy(row.Alias, cases[i].alias, IF_MAX_STRING_SIZE);
        if (cases[i].mac != 0) {
            row.PhysicalAddressLength = 6;
            const unsigned char mac[6] = {0x00, 0x15, 0x5d, 0x01, 0x02, cases[i].mac};
            std::memcpy(row.PhysicalAddress, mac, sizeof mac);
        }
        row.InterfaceAndOperStatusFlags.HardwareInterface = cases[i].hardware;
        row.InterfaceAndOperStatusFlags.FilterInterface = cases[i].filterFlag;
        row.Type = cases[i].type;
        row.TunnelType = cases[i].tunnel;
    }
    // A second loop, because each row is judged against the whole table: the QoS row has no filter
    // flag and is known only beside the "Ethernet" row with the same address. All rows must be
    // filled in before the first call.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(windows::isVirtualOrFilter(rows[i], rows), cases[i].expected) << windows::narrow(cases[i].alias);
    }
}

TEST(WindowsVolumes, TheWorkingDirectorysDriveWithTheSystemsFigures) {
    std::vector<VolumeSpace> volumes(2, VolumeSpace{"stale", "x", 1, 1, 1});
    Status s = readVolumes(volumes);
    ASSERT_TRUE(s) << s.message();
    const std::wstring root = std::filesystem::current_path().root_path().wstring(); // "Z:\"
    const std::string name = windows::narrow(root);
    const auto it = std::find_if(volumes.begin(), volumes.end(), [&](const VolumeSpace& v) { return v.name == name; });
    // Ends the test when nothing matches, as the checks below dereference it. The match is on the
    // full root, backslash included.
    ASSERT_NE(it, volumes.end()) << name << " is not listed";
    for (const VolumeSpace& v : volumes) {
        EXPECT_NE(v.name, "stale");
        EXPECT_EQ(GetDriveTypeW(windows::widen(v.name).c_str()), static_cast<UINT>(DRIVE_FIXED)) << v.name;
    }
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free));
    EXPECT_EQ(it->sizeBytes, total.QuadPart);
    EXPECT_GE(it->sizeBytes, it->freeBytes);
    EXPECT_GT(it->freeBytes, 0u);
    // The space available to the caller can be below the free space, for instance under a disk
    // quota, but not above it.
    EXPECT_GE(it->freeBytes, it->availableBytes);
    // Free space moves while other programs write: close, not equal.
    constexpr std::int64_t kSlack = std::int64_t{1} << 30;
    // The subtraction is unsigned and wraps when the first figure is the smaller; the cast turns
    // that back into a negative difference. A figure 100 bytes lower gives -100, and llabs makes
    // it 100, far below the 1 GiB allowed.
    EXPECT_LT(std::llabs(static_cast<std::int64_t>(it->freeBytes - free.QuadPart)), kSlack);
    EXPECT_LT(std::llabs(static_cast<std::int64_t>(it->availableBytes - available.QuadPart)), kSlack);
    if (underWine()) {
        EXPECT_EQ(it->fileSystem, "NTFS"); // what Wine names every drive
    }
    EXPECT_FALSE(it->fileSystem.empty());
}

TEST(WindowsUptime, TheHostsUptime) {
    if (!underWine()) GTEST_SKIP() << "compared with the host's /proc/uptime, seen through Wine's Z: drive";
    std::ifstream proc("Z:\\proc\\uptime");
    double hostSeconds = 0;
    ASSERT_TRUE(proc >> hostSeconds) << "cannot read Z:\\proc\\uptime";
    const auto uptime = readUptimeMilliseconds();
    ASSERT_TRUE(uptime) << uptime.message();
    // Milliseconds become seconds to match /proc/uptime: 123456 gives 123.456. The two values are
    // read one after the other, so they may differ a little.
    EXPECT_NEAR(static_cast<double>(uptime.value()) / 1000.0, hostSeconds, 5.0);
}

namespace {

// A stand-in child that touches 200 MiB and burns processor time, ended with the object.
struct Child {
    PROCESS_INFORMATION info{};
    hostpulse::test::TempDir dir;

    Child() {
        const auto exe = hostpulse::test::writeStandIn(dir.path(), "readings-child");
        // The script reaches the child through the environment. CreateProcessW gets a null
        // environment block, so the child inherits ours, and the variable must be set by then;
        // script keeps it until the constructor ends.
        hostpulse::test::ScopedEnv script(hostpulse::test::kStandInVariable, "hold:200|spin:1000|sleep:30000");
        // Kept in a string of its own because CreateProcessW may write to the command line buffer.
        // The quotes hold a path with spaces together as one argument.
        std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        EXPECT_TRUE(CreateProcessW(exe.wstring().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &info))
            << windows::systemMessage(GetLastError());
    }
    ~Child() {
        // Nothing was started if the handle is still null.
        if (info.hProcess == nullptr) return;
        TerminateProcess(info.hProcess, 0);
        // TerminateProcess returns before the process is gone. Waiting here lets it end before the
        // member dir is destroyed, as Windows does not delete the file of a running program.
        WaitForSingleObject(info.hProcess, 10'000);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
};

// Gives a pointer into the table, or null if the pid is not listed. The next reading into the same
// table may invalidate it, so the loop below looks the child up again after each one.
const ProcessEntry* withPid(const std::vector<ProcessEntry>& all, std::uint32_t pid) {
    const auto it = std::find_if(all.begin(), all.end(), [&](const ProcessEntry& p) { return p.pid == pid; });
    return it == all.end() ? nullptr : &*it;
}

} // namespace

TEST(WindowsProcessTable, ThisProcessAndABusyChildHoldingMemory) {
    EXPECT_EQ(processTimeUnitsPerSecond(), 10'000'000u);
    Child child;
    ASSERT_NE(child.info.hProcess, nullptr);

    std::vector<ProcessEntry> table(500, ProcessEntry{1, "stale", 1, 1}); // more than listed: shrinks
    const ProcessEntry* seen = nullptr;
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    // The child needs time to touch its memory and use the processor, so the table is read every
    // 100 ms until both show. After 30 s the loop gives up and the checks below tell which figure
    // was short.
    while (std::chrono::steady_clock::now() < giveUp) {
        Status s = readProcessTable(table);
        ASSERT_TRUE(s) << s.message();
        seen = withPid(table, child.info.dwProcessId);
        // 150 MiB leaves room below the 200 MiB the child asks for, in case part of it is not
        // resident.
        if (seen != nullptr && seen->residentBytes >= (std::uint64_t{150} << 20) && seen->cpuTime > 0) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(seen, nullptr) << "the child's pid " << child.info.dwProcessId << " is not listed";
    EXPECT_EQ(seen->name, "readings-child.exe");
    EXPECT_GE(seen->residentBytes, std::uint64_t{150} << 20);
    EXPECT_LT(seen->residentBytes, std::uint64_t{1} << 30);
    EXPECT_GT(seen->cpuTime, 0u);

    std::set<std::uint32_t> pids;
    for (const ProcessEntry& p : table) {
        EXPECT_TRUE(pids.insert(p.pid).second) << "pid listed twice: " << p.pid;
        EXPECT_NE(p.name, "stale");
        // Pid 0 is the idle process, which has no program file to be named after, so a fixed name
        // is expected.
        if (p.pid == 0) {
            EXPECT_EQ(p.name, "System Idle Process");
        } else {
            EXPECT_FALSE(p.name.empty()) << "pid " << p.pid;
        }
    }
    EXPECT_LT(table.size(), 500u);
    const ProcessEntry* self = withPid(table, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    // The table lists the file name alone, so the directory is cut off the module's path before
    // comparing.
    EXPECT_EQ(self->name, windows::narrow(std::filesystem::path(std::wstring(path, length)).filename().wstring()));
}

TEST(WindowsDiskCounters, WithoutPerformanceDataTheReasonIsTold) {
    std::vector<DiskCounters> disks(2, DiskCounters{"stale", 1, 1, 1});
    Status s = readDiskCounters(disks);
    if (!underWine()) {
        // Real Windows: drives from 0 up, each once, or why there are none.
        if (!s) {
            EXPECT_TRUE(disks.empty());
            // Searching backwards from position 0 can match only at the start, so a result of 0
            // means the text begins with "PhysicalDrive".
            EXPECT_EQ(s.message().rfind("PhysicalDrive", 0), 0u) << s.message();
        }
        for (std::size_t i = 0; i < disks.size(); ++i) EXPECT_EQ(disks[i].name.rfind("PhysicalDrive", 0), 0u);
        return;
    }
    // Wine opens the drive but does not answer the performance query.
    ASSERT_FALSE(s);
    // The message names the drive, then the request that failed, then the system's own text for
    // the error. A failed reading also clears the stale entries.
    EXPECT_EQ(s.message(), "PhysicalDrive0: IOCTL_DISK_PERFORMANCE: " + windows::systemMessage(ERROR_NOT_SUPPORTED));
    EXPECT_TRUE(disks.empty());
}

TEST(WindowsTemperatures, WithoutThermalZonesNoSensorIsListed) {
    std::vector<TemperatureSensor> sensors(2, TemperatureSensor{"stale", 1});
    Status s = readTemperatures(sensors);
    if (!underWine()) {
        // Real Windows: whatever zones the machine has, in plausible degrees.
        if (!s) GTEST_SKIP() << "no thermal zone could be asked: " << s.message();
        for (const TemperatureSensor& t : sensors) {
            EXPECT_NE(t.name, "stale");
            EXPECT_GT(t.celsius, -50.0) << t.name;
            EXPECT_LT(t.celsius, 150.0) << t.name;
        }
        return;
    }
    // Wine has neither class: no sensor, and no error.
    ASSERT_TRUE(s) << s.message();
    EXPECT_TRUE(sensors.empty());
}

// The thermal zones' second class lives outside the default namespace.
TEST(WindowsWmi, TheQueryRunsInTheNamespaceAsked) {
    // Runs the query as a WMI job with a 20 s limit and counts the rows handed to the callback.
    // Returning ok asks for the next row.
    auto rowsIn = [](std::wstring_view wmiNamespace, std::string_view wql, int& rows) {
        rows = 0;
        return runWmiJob(20s, [&] {
            return windows::queryWmiNow(wmiNamespace, wql, [&](IDispatch*) {
                ++rows;
                return Status::ok();
            });
        });
    };
    int byDefault = 0, named = 0, elsewhere = 0;
    Status s = rowsIn(L"", "SELECT Name FROM Win32_VideoController", byDefault);
    ASSERT_TRUE(s) << s.message();
    s = rowsIn(L"root\\cimv2", "SELECT Name FROM Win32_VideoController", named);
    ASSERT_TRUE(s) << s.message();
    // Naming root\cimv2 yields as many rows as the empty name, which fits the empty name meaning
    // the default namespace.
    EXPECT_EQ(named, byDefault);
    if (underWine()) {
        EXPECT_EQ(byDefault, 1);
    }
    // An unknown namespace has to fail rather than fall back to the default one, and no row may
    // reach the callback.
    EXPECT_FALSE(rowsIn(L"root\\nosuchnamespace", "SELECT Name FROM Win32_VideoController", elsewhere));
    EXPECT_EQ(elsewhere, 0);

    // A row filler's failure ends the query with it.
    int seen = 0;
    s = runWmiJob(20s, [&] {
        return windows::queryWmiNow(L"", "SELECT Name FROM Win32_VideoController", [&](IDispatch*) {
            ++seen;
            return Status::fail("no more rows wanted");
        });
    });
    // Without a video controller the callback is not called and cannot fail, so this is checked
    // only when the first query found rows. With several rows, seen must still be 1: the first
    // failure stops the query.
    if (byDefault > 0) {
        ASSERT_FALSE(s);
        EXPECT_EQ(s.message(), "no more rows wanted");
        EXPECT_EQ(seen, 1);
    }
}

#else
// Leaves one test to report as skipped on other systems, where the rest of the file is not
// compiled.
TEST(WindowsReadings, NotOnThisSystem) {
    GTEST_SKIP() << "the Windows back end of the readings; Linux's has tests of its own";
}
#endif
