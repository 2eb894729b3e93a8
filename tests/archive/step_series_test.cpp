// A collector step as the store's named series.
#include <gtest/gtest.h>

#include "app/step_series.hpp"

namespace hostpulse {
namespace {

// Fills the rate figures whatever the argument is; only the flag changes. The test of the first
// step therefore shows that the flag alone keeps them out.
readings::Snapshot aStep(bool rates) {
    readings::Snapshot s;
    s.rates = rates;
    s.view.time = 1765900800.5;
    s.view.stepSeconds = 2;
    s.cpuBusyPercent = 37.5;
    // 3 of 8 MiB, which gives memory.used_percent its 37.5.
    s.memory = readings::MemoryFigures{3 << 20, 8 << 20};
    s.view.cpu.cores = {{50}, {25}};
    s.view.network = {{"eth0", true, 100, 200, 0, 0}};
    // The second disk has no busy figure, so it must yield two series where the first yields
    // three.
    s.view.disks = {{"sda", 10, 20, 5.5}, {"nvme0n1", 1, 2, std::nullopt}};
    // 1000 bytes in all with 250 free: 750 used, or 75 percent.
    s.view.volumes = {{"/", "ext4", 1000, 250}};
    s.view.temperatures = {{"Package id 0", 51.3}};
    // Only two figures are set, and only those become series, named by the GPU's index and not by
    // its name.
    readings::GpuView gpu;
    gpu.name = "any";
    gpu.utilizationPercent = 7;
    gpu.powerWatts = 31.25;
    s.view.gpus = {gpu};
    s.processCount = 123;
    s.allProcesses = std::vector<readings::ProcessView>{{42, "worker", 12.5, 4096}};
    return s;
}

// Keeps the order and any duplicates, so comparing with the expected list checks both.
std::vector<std::pair<std::string, double>> pairs(const StepSeries& s) {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& v : s.values) out.emplace_back(v.name, v.value);
    return out;
}

TEST(StepSeries, EveryFigureUnderItsName) {
    const StepSeries s = stepSeriesOf(aStep(true));
    EXPECT_EQ(s.time, 1765900800.5);
    EXPECT_EQ(s.stepSeconds, 2);
    const std::vector<std::pair<std::string, double>> expected{
        {"cpu.busy_percent", 37.5},
        {"memory.used_bytes", 3 << 20},
        {"memory.total_bytes", 8 << 20},
        {"memory.used_percent", 37.5},
        {"core.busy_percent[0]", 50},
        {"core.busy_percent[1]", 25},
        {"network.receive_bytes_per_second[eth0]", 100},
        {"network.transmit_bytes_per_second[eth0]", 200},
        {"disk.read_bytes_per_second[sda]", 10},
        {"disk.write_bytes_per_second[sda]", 20},
        {"disk.busy_percent[sda]", 5.5},
        {"disk.read_bytes_per_second[nvme0n1]", 1},
        {"disk.write_bytes_per_second[nvme0n1]", 2},
        {"volume.used_bytes[/]", 750},
        {"volume.free_bytes[/]", 250},
        {"volume.used_percent[/]", 75},
        {"temperature.celsius[Package id 0]", 51.3},
        {"gpu.utilization_percent[0]", 7},
        {"gpu.power_watts[0]", 31.25},
        {"processes.count", 123},
    };
    EXPECT_EQ(pairs(s), expected);
    // The process table travels beside the values, not as series, and must be there before it is
    // read.
    ASSERT_TRUE(s.processes);
    ASSERT_EQ(s.processes->size(), 1U);
    EXPECT_EQ((*s.processes)[0].name, "worker");
    EXPECT_EQ((*s.processes)[0].memoryBytes, 4096U);
}

TEST(StepSeries, TheFirstStepHasNoRates) {
    const auto names = pairs(stepSeriesOf(aStep(false)));
    for (const auto& [name, value] : names) {
        for (const char* group : {"cpu.", "core.", "network.", "disk."}) {
            // A search that may start only at position 0 tells whether the name begins with the
            // group.
            EXPECT_NE(name.rfind(group, 0), 0U) << name;
        }
    }
    // The full step has 20 series; without cpu 1, core 2, network 2 and disk 5, ten are left.
    EXPECT_EQ(names.size(), 10U); // memory 3, volume 3, temperature, gpu 2, processes
}

} // namespace
} // namespace hostpulse
