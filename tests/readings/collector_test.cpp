#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "readings/collector.hpp"
#include "readings/fake_machine.hpp"

namespace hostpulse::readings {
namespace {

using namespace std::chrono_literals;
using testing::FakeMachine;

struct CollectorTest : ::testing::Test {
    FakeMachine machine;
    std::unique_ptr<Collector> collector;

    void SetUp() override {
        machine.cores = {{100, 50, 850}, {10, 10, 980}};
        machine.interfaces = {{"lo", 1000, 1000, true, true, false},
                              {"eth0", 5000, 2000, true, false, false},
                              {"docker0", 70, 80, false, false, true}};
        machine.disks = {{"sda", 4096, 8192, 100}};
        machine.volumes = {{"/", "ext4", 1000, 400, 300}};
    }
    void make(std::int64_t step = 2) { collector = std::make_unique<Collector>(machine.sources(), step); }
    std::shared_ptr<const Snapshot> step() {
        takeStep(*collector);
        return latestSnapshot(*collector);
    }
    // The next step, 2 s later.
    std::shared_ptr<const Snapshot> stepLater(std::chrono::milliseconds d = 2000ms) {
        machine.advance(d);
        return step();
    }
};

TEST_F(CollectorTest, RatesComeFromTwoStepsAndAreZeroBefore) {
    make();
    auto first = step();
    ASSERT_EQ(first->view.cpu.cores.size(), 2u);
    EXPECT_EQ(first->view.cpu.cores[0].busyPercent, 0);
    ASSERT_EQ(first->view.network.size(), 1u); // loopback and pseudo interfaces are left out
    EXPECT_EQ(first->view.network[0].receivePerSecond, 0);
    EXPECT_EQ(first->interfaces.size(), 3u); // ... but kept for /metrics

    machine.cores = {{130, 60, 910}, {10, 10, 1180}}; // core 0: 40 busy of 100; core 1 idle
    machine.interfaces[1].receiveBytes += 4000;
    machine.interfaces[1].transmitBytes += 1000;
    machine.disks[0] = {"sda", 4096 + 2 * 4096, 8192, 100 + 500};
    machine.uptimeMs += 2400; // the uptime's own clock runs a little apart
    auto second = stepLater();
    EXPECT_EQ(second->view.cpu.cores[0].busyPercent, 40);
    EXPECT_EQ(second->view.cpu.cores[1].busyPercent, 0);
    EXPECT_EQ(second->view.network[0].receivePerSecond, 2000);
    EXPECT_EQ(second->view.network[0].transmitPerSecond, 500);
    EXPECT_EQ(second->view.network[0].receiveTotal, 9000u);
    ASSERT_EQ(second->view.disks.size(), 1u);
    EXPECT_EQ(second->view.disks[0].readPerSecond, 4096);
    EXPECT_EQ(second->view.disks[0].writePerSecond, 0);
    EXPECT_EQ(second->view.disks[0].busyPercent, 25); // 500 ms busy in 2 s
    EXPECT_EQ(second->number, first->number + 1);
    EXPECT_EQ(second->view.uptimeSeconds, 86402u);
    // The boot time does not jitter with the two clocks' rounding.
    EXPECT_EQ(second->view.bootTimeSeconds, 1765900000 - 86400);
    EXPECT_EQ(first->view.bootTimeSeconds, 1765900000 - 86400);
}

TEST_F(CollectorTest, ACounterThatGoesBackGivesNoRateNotAHugeOne) {
    make();
    step();
    machine.cores[0] = {90, 40, 800};        // every mode back (counters reset)
    machine.interfaces[1].receiveBytes = 10; // interface re-created
    machine.disks[0].writeBytes = 0;         // a wrap
    machine.disks[0].busyMilliseconds = 0;
    auto s = stepLater();
    EXPECT_EQ(s->view.cpu.cores[0].busyPercent, 0);
    EXPECT_EQ(s->view.network[0].receivePerSecond, 0);
    EXPECT_EQ(s->view.disks[0].writePerSecond, 0);
    EXPECT_EQ(s->view.disks[0].busyPercent, 0);
    // The counters /metrics shows did not step back either.
    EXPECT_EQ(s->coreCounters[0].user, 100u);
    EXPECT_EQ(s->coreCounters[0].idle, 850u);
}

TEST_F(CollectorTest, ProcessCpuIsTheShareOfTheWholeMachineOverTheLastStep) {
    machine.cores = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}; // 4 logical processors
    machine.processes = {{1, "init", 50, 4000}, {7, "busy", 1000, 1000}, {9, "gone-and-back", 500, 10}};
    make();
    markProcessTableWanted(*collector);
    auto first = step();
    ASSERT_TRUE(first->view.processes.has_value());
    for (const auto& p : first->view.processes->top) EXPECT_EQ(p.cpuPercent, 0) << p.name;

    // busy: 4 s of CPU in 2 s on 4 processors = 50 %; pid 9 is a new process
    // with a smaller time (pid reused): 0, not a wrap; pid 12 is new.
    machine.processes = {{1, "init", 51, 4000}, {7, "busy", 1400, 1000}, {9, "reused", 20, 10}, {12, "new", 30, 5}};
    auto second = stepLater();
    ASSERT_TRUE(second->view.processes.has_value());
    EXPECT_EQ(second->view.processes->count, 4u);
    std::map<std::uint32_t, double> cpu;
    for (const auto& p : second->view.processes->top) cpu[p.pid] = p.cpuPercent;
    EXPECT_EQ(cpu.at(7), 50);
    EXPECT_EQ(cpu.at(1), 0.13); // 0.01 s in 2 s on 4 processors, to the hundredth
    EXPECT_EQ(cpu.at(9), 0);
    EXPECT_EQ(cpu.at(12), 0);
}

TEST_F(CollectorTest, TopHoldsTheTopByCpuAndByMemoryEachOnceOrderedByCpu) {
    // 30 processes: pid i uses i units more each step; memory falls with pid,
    // so the top by CPU (21..30) and by memory (1..10) meet nowhere, except
    // pid 30's memory is raised to make it in both lists.
    std::vector<os::ProcessEntry> base;
    for (std::uint32_t pid = 1; pid <= 30; ++pid) base.push_back({pid, "p" + std::to_string(pid), 0, 1000 - pid});
    base[29].residentBytes = 5000;
    machine.processes = base;
    make();
    markProcessTableWanted(*collector);
    step();
    for (auto& p : machine.processes) p.cpuTime += p.pid;
    auto s = stepLater();
    ASSERT_TRUE(s->view.processes.has_value());
    const auto& top = s->view.processes->top;
    std::set<std::uint32_t> pids;
    for (const auto& p : top) pids.insert(p.pid);
    EXPECT_EQ(pids.size(), top.size()) << "a process listed twice";
    // by CPU 21..30, by memory 30 and 1..9
    EXPECT_EQ(top.size(), 19u);
    for (std::uint32_t pid = 21; pid <= 30; ++pid) EXPECT_TRUE(pids.count(pid)) << pid;
    for (std::uint32_t pid = 1; pid <= 9; ++pid) EXPECT_TRUE(pids.count(pid)) << pid;
    EXPECT_EQ(top.front().pid, 30u);
    EXPECT_TRUE(std::is_sorted(top.begin(), top.end(),
                               [](const ProcessView& a, const ProcessView& b) { return a.cpuPercent > b.cpuPercent; }));
}

TEST_F(CollectorTest, TheProcessTableIsReadOnlyWhileSomeoneAskedInTheLastMinute) {
    machine.processes = {{1, "init", 0, 1}};
    make();
    step();
    stepLater();
    EXPECT_EQ(machine.tableReads, 0);
    EXPECT_FALSE(latestSnapshot(*collector)->view.processes.has_value());

    markProcessTableWanted(*collector);
    for (int i = 0; i < 29; ++i) stepLater(); // 58 s
    EXPECT_EQ(machine.tableReads, 29);
    stepLater(3000ms); // 61 s after the request
    EXPECT_EQ(machine.tableReads, 29);
    EXPECT_FALSE(latestSnapshot(*collector)->view.processes.has_value());

    // A scrape wants the count: one read, at the next step only, and no list.
    markProcessCountWanted(*collector);
    auto counted = stepLater();
    EXPECT_EQ(machine.tableReads, 30);
    EXPECT_EQ(counted->processCount, 1u);
    EXPECT_FALSE(counted->view.processes.has_value());
    stepLater();
    EXPECT_EQ(machine.tableReads, 30);
}

TEST_F(CollectorTest, AFailureIsLoggedOncePerKindAndOnceWhenItRecovers) {
    make();
    machine.diskStatus = Status::fail("no disk performance data");
    for (int i = 0; i < 5; ++i) stepLater();
    EXPECT_TRUE(latestSnapshot(*collector)->view.disks.empty());
    machine.diskStatus = Status::fail("access denied");
    for (int i = 0; i < 5; ++i) stepLater();
    machine.diskStatus = Status::ok();
    for (int i = 0; i < 5; ++i) stepLater();
    EXPECT_EQ(latestSnapshot(*collector)->view.disks.size(), 1u);

    std::vector<std::string> disk;
    for (const auto& line : machine.log) {
        if (line.find("disk") != std::string::npos) disk.push_back(line);
    }
    EXPECT_EQ(disk, (std::vector<std::string>{"Readings: disk counters not available: no disk performance data",
                                              "Readings: disk counters not available: access denied",
                                              "Readings: disk counters available again"}));
}

TEST_F(CollectorTest, AMissingGpuLibraryIsSaidOnceAtStartAndNeverAskedAgain) {
    make();
    for (int i = 0; i < 10; ++i) stepLater();
    EXPECT_EQ(machine.opens, 1);
    EXPECT_EQ(machine.gpuReads, 0);
    EXPECT_EQ(std::count(machine.log.begin(), machine.log.end(), "Readings: NVIDIA GPUs not read: no library"), 1);
    EXPECT_TRUE(latestSnapshot(*collector)->view.gpus.empty());
}

TEST_F(CollectorTest, GpusAreReadEachStepOnceTheLibraryLoaded) {
    machine.openStatus = Status::ok();
    machine.gpus = {{"Card", 35u, 10u, std::uint64_t{1} << 30, std::uint64_t{12} << 30, 51u, 38.5, std::nullopt}};
    make();
    step();
    auto s = stepLater();
    EXPECT_EQ(machine.opens, 1);
    EXPECT_EQ(machine.gpuReads, 2);
    ASSERT_EQ(s->view.gpus.size(), 1u);
    EXPECT_EQ(s->view.gpus[0].utilizationPercent, 35u);
    EXPECT_EQ(s->view.gpus[0].powerWatts, 38.5);
    EXPECT_FALSE(s->view.gpus[0].fanPercent.has_value());
}

TEST_F(CollectorTest, TemperaturesAreReadEveryTenSecondsAndRarelyWhenThereAreNone) {
    machine.temperatures = {{"acpitz", 41.5}};
    make();
    step();
    for (int i = 0; i < 10; ++i) stepLater(); // 20 s: reads at 0, 10, 20
    EXPECT_EQ(machine.temperatureReads, 3);
    ASSERT_EQ(latestSnapshot(*collector)->view.temperatures.size(), 1u);
    EXPECT_EQ(latestSnapshot(*collector)->view.temperatures[0].celsius, 41.5);

    machine.temperatures.clear();
    for (int i = 0; i < 5; ++i) stepLater(); // 30 s: one more read, finding none
    EXPECT_EQ(machine.temperatureReads, 4);
    EXPECT_TRUE(latestSnapshot(*collector)->view.temperatures.empty());
    for (int i = 0; i < 299; ++i) stepLater(); // not yet ten minutes
    EXPECT_EQ(machine.temperatureReads, 4);
    stepLater(); // ten minutes on: asked once more
    EXPECT_EQ(machine.temperatureReads, 5);
    EXPECT_EQ(
        std::count(machine.log.begin(), machine.log.end(), "Readings: temperatures not available: no sensor found"), 1);
}

TEST_F(CollectorTest, StepNumbersFollowTheWallClockSoARestartGoesOn) {
    make(2);
    auto first = step();
    EXPECT_EQ(first->number, 1765900000u / 2);
    for (int i = 0; i < 10; ++i) stepLater();
    const auto before = latestSnapshot(*collector)->number;
    // A new service, started later, numbers past what the first one gave.
    machine.advance(5000ms);
    Collector restarted(machine.sources(), 2);
    takeStep(restarted);
    EXPECT_GT(latestSnapshot(restarted)->number, before);
}

} // namespace
} // namespace hostpulse::readings

namespace hostpulse::readings {
namespace {

// What the store takes from each step beside the view.
TEST_F(CollectorTest, TheStoreGetsTheWholeMachineBusyMemoryAndEveryProcessEachStep) {
    machine.processes = {{1, "init", 50, 4000}, {7, "busy", 1000, 1000}};
    ReadingSources sources = machine.sources();
    sources.memory = [] { return Result<os::MemoryStatus>::of({8000, 2000, 75}); };
    sources.allProcessesEvery = 1;
    collector = std::make_unique<Collector>(std::move(sources), 2);
    std::vector<std::uint64_t> seen;
    collector->afterStep = [&seen](const Snapshot& s) { seen.push_back(s.number); };

    auto first = step();
    EXPECT_FALSE(first->rates);
    EXPECT_FALSE(first->cpuBusyPercent.has_value());
    ASSERT_TRUE(first->memory.has_value());
    EXPECT_EQ(first->memory->usedBytes, 6000U);
    EXPECT_EQ(first->memory->totalBytes, 8000U);
    ASSERT_TRUE(first->allProcesses.has_value());
    EXPECT_EQ(first->allProcesses->size(), 2U);
    EXPECT_FALSE(first->view.processes.has_value()); // /readings' own view is as before

    // Core 0: 30 of 100 units busy, core 1: 10 of 100: together 20 %.
    machine.cores = {{120, 60, 920}, {15, 15, 1070}};
    machine.processes = {{1, "init", 50, 4000}, {7, "busy", 1200, 1000}};
    auto second = stepLater();
    EXPECT_TRUE(second->rates);
    ASSERT_TRUE(second->cpuBusyPercent.has_value());
    EXPECT_EQ(*second->cpuBusyPercent, 20);
    ASSERT_TRUE(second->allProcesses.has_value());
    EXPECT_EQ(second->allProcesses->at(1).cpuPercent, 50); // 2 s of CPU in 2 s on 2 processors
    EXPECT_EQ(machine.tableReads, 2);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{first->number, second->number}));
}

// Read every third step, the shares cover the time since the last read.
TEST_F(CollectorTest, TheStoreGetsEveryProcessAtItsOwnPaceWithTheSharesSinceTheLastRead) {
    machine.processes = {{7, "busy", 1000, 1000}};
    ReadingSources sources = machine.sources();
    sources.allProcessesEvery = 3;
    collector = std::make_unique<Collector>(std::move(sources), 2);
    std::vector<bool> read;
    std::shared_ptr<const Snapshot> last;
    for (int i = 0; i < 4; ++i) {
        machine.processes = {{7, "busy", 1000 + 100 * static_cast<std::uint64_t>(i), 1000}};
        last = i == 0 ? step() : stepLater();
        read.push_back(last->allProcesses.has_value());
    }
    EXPECT_EQ(read, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(machine.tableReads, 2);
    // 300 units (3 s) of CPU over the 6 s since the first read, on 2 processors.
    EXPECT_EQ(last->allProcesses->at(0).cpuPercent, 25);
}

} // namespace
} // namespace hostpulse::readings
