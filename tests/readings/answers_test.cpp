// What /readings, /readings/history's query and the /metrics families read.
#include <gtest/gtest.h>

#include "readings/collector.hpp"
#include "readings/readings_families.hpp"
#include "readings/readings_routes.hpp"

namespace hostpulse::readings {
namespace {

// Compares the text made from a snapshot with what clients are to receive: the JSON of the
// readings, and the metric families. One hand-filled snapshot feeds both. Its view part becomes
// the JSON, while the metrics come mostly from the raw counters beside it, so the two hold
// different figures for the same device on purpose and a mix-up would show. The parser for the
// history query is tested on its own with a table of good and bad input.
Snapshot sample() {
    Snapshot s;
    s.view.time = 1765900000.5;
    s.view.stepSeconds = 2;
    s.view.uptimeSeconds = 86400;
    s.view.bootTimeSeconds = 1765813600;
    s.view.cpu.cores = {{12.5}, {3}};
    s.view.network = {{"eth0", true, 1200, 300, 123456789, 9876543}};
    // The second disk has no busy figure, which must come out as null and not as 0.
    s.view.disks = {{"sda", 0, 40960, 1.5}, {"PhysicalDrive0", 1, 2, std::nullopt}};
    s.view.volumes = {{"/", "ext4", 250000000000, 80000000000}};
    s.view.processes = ProcessesView{212, {{1234, "chromium", 4.5, 412000000}}};
    s.view.temperatures = {{"coretemp Package id 0", 48}};
    s.view.gpus = {{"NVIDIA GeForce RTX 3060", 35u, std::uint64_t{1073741824}, std::uint64_t{12884901888}, 51u, 38.5,
                    std::nullopt}};
    // Raw units in the order user, system, idle. At 100 units per second, 151937 becomes 1519.37
    // seconds and 900000 becomes 9000.
    s.coreCounters = {{151937, 2000, 900000}};
    s.coreUnitsPerSecond = 100;
    // The loopback interface is here but not in the view, so it may appear in the metrics only.
    s.interfaces = {{"lo", 10, 10, true, true, false}, {"eth0", 123456789, 9876543, true, false, false}};
    // The last figure is in milliseconds: 1500 is published as 1.5 seconds.
    s.disks = {{"sda", 4096, 8192, 1500}};
    s.volumes = {{"/", "ext4", 1000, 400, 300}};
    s.processCount = 212;
    s.temperatures = {{"acpitz", 41.5}};
    // The quotes in the name test label escaping, and the index 3 shows that the label takes the
    // card's own number, not its place in the list. Percentages turn into ratios, 35 into 0.35 and
    // 30 into 0.3. Power and both memory figures are absent.
    s.gpus = {{"Card \"1\"", 35u, std::nullopt, std::nullopt, std::nullopt, 51u, std::nullopt, 30u, 3}};
    return s;
}

TEST(ReadingsAnswer, HasTheDocumentedShape) {
    // The whole text is compared, so key order, the closing line break and the form of numbers are
    // all fixed: 12.5 keeps its fraction, and 3 is written without one.
    EXPECT_EQ(readingsAnswer(sample()),
              "{\"time\":1765900000.5,\"step_seconds\":2,\"uptime_seconds\":86400,\"boot_time_seconds\":1765813600,"
              "\"cpu\":{\"cores\":[{\"busy_percent\":12.5},{\"busy_percent\":3}]},"
              "\"network\":[{\"name\":\"eth0\",\"up\":true,\"receive_bytes_per_second\":1200,"
              "\"transmit_bytes_per_second\":300,\"receive_bytes_total\":123456789,\"transmit_bytes_total\":9876543}],"
              "\"disks\":[{\"name\":\"sda\",\"read_bytes_per_second\":0,\"write_bytes_per_second\":40960,"
              "\"busy_percent\":1.5},{\"name\":\"PhysicalDrive0\",\"read_bytes_per_second\":1,"
              "\"write_bytes_per_second\":2,\"busy_percent\":null}],"
              "\"volumes\":[{\"name\":\"/\",\"file_system\":\"ext4\",\"size_bytes\":250000000000,"
              "\"free_bytes\":80000000000}],"
              "\"processes\":{\"count\":212,\"top\":[{\"pid\":1234,\"name\":\"chromium\",\"cpu_percent\":4.5,"
              "\"memory_bytes\":412000000}]},"
              "\"temperatures\":[{\"name\":\"coretemp Package id 0\",\"celsius\":48}],"
              "\"gpus\":[{\"name\":\"NVIDIA GeForce RTX 3060\",\"utilization_percent\":35,"
              "\"memory_used_bytes\":1073741824,\"memory_total_bytes\":12884901888,\"temperature_celsius\":51,"
              "\"power_watts\":38.5,\"fan_percent\":null}]}\n");
}

TEST(ReadingsAnswer, BeforeTheFirstStepEveryPartIsEmpty) {
    // Lists that hold nothing yet are empty arrays, whereas single values and the process table
    // are null, so a client can tell unknown from zero. The time alone is 0.
    EXPECT_EQ(emptyReadingsAnswer(2),
              "{\"time\":0,\"step_seconds\":2,\"uptime_seconds\":null,\"boot_time_seconds\":null,"
              "\"cpu\":{\"cores\":[]},\"network\":[],\"disks\":[],\"volumes\":[],\"processes\":null,"
              "\"temperatures\":[],\"gpus\":[]}\n");
}

TEST(ReadingsHistoryQuery, SinceIsAStepNumberOrAbsent) {
    // An absent parameter is valid and yields no number, but one that is present must be a whole
    // number that fits 64 bits. The name has to match in full, so sincere=1 counts as absent, and
    // trailing letters as in 12abc fail instead of being cut off.
    struct Case {
        std::string_view query;
        bool ok;
        std::optional<std::uint64_t> since;
    } cases[] = {
        {"", true, std::nullopt},   {"since=1203", true, 1203},
        {"x=1&since=7", true, 7},   {"sincere=1", true, std::nullopt},
        {"since=", false, {}},      {"since=-1", false, {}},
        {"since=12abc", false, {}}, {"since=99999999999999999999999", false, {}},
    };
    for (const Case& c : cases) {
        const auto r = parseSince(c.query);
        // Asserted so that the value is read only from a result that holds one.
        ASSERT_EQ(r.isOk(), c.ok) << c.query;
        if (c.ok) {
            EXPECT_EQ(r.value(), c.since) << c.query;
        }
    }
}

TEST(ReadingsFamilies, CarryEveryReadingWithCountersDividedOnce) {
    std::string out;
    appendReadingsFamilies(out, sample());
    const char* expected[] = {
        "# TYPE hostpulse_cpu_core_seconds_total counter\n",
        "hostpulse_cpu_core_seconds_total{cpu=\"0\",mode=\"user\"} 1519.37\n",
        "hostpulse_cpu_core_seconds_total{cpu=\"0\",mode=\"system\"} 20\n",
        "hostpulse_cpu_core_seconds_total{cpu=\"0\",mode=\"idle\"} 9000\n",
        "hostpulse_network_receive_bytes_total{device=\"lo\"} 10\n",
        "hostpulse_network_transmit_bytes_total{device=\"eth0\"} 9876543\n",
        "hostpulse_network_up{device=\"eth0\"} 1\n",
        "hostpulse_disk_read_bytes_total{device=\"sda\"} 4096\n",
        "hostpulse_disk_written_bytes_total{device=\"sda\"} 8192\n",
        "hostpulse_disk_busy_seconds_total{device=\"sda\"} 1.5\n",
        "hostpulse_volume_size_bytes{volume=\"/\",file_system=\"ext4\"} 1000\n",
        "hostpulse_volume_free_bytes{volume=\"/\",file_system=\"ext4\"} 400\n",
        "hostpulse_volume_available_bytes{volume=\"/\",file_system=\"ext4\"} 300\n",
        "hostpulse_boot_time_seconds 1765813600\n",
        "hostpulse_processes 212\n",
        "hostpulse_temperature_celsius{sensor=\"acpitz\"} 41.5\n",
        "hostpulse_nvidia_gpu_info{gpu=\"3\",name=\"Card \\\"1\\\"\"} 1\n",
        "hostpulse_nvidia_gpu_utilization_ratio{gpu=\"3\",name=\"Card \\\"1\\\"\"} 0.35\n",
        "hostpulse_nvidia_gpu_temperature_celsius{gpu=\"3\",name=\"Card \\\"1\\\"\"} 51\n",
        "hostpulse_nvidia_gpu_fan_speed_ratio{gpu=\"3\",name=\"Card \\\"1\\\"\"} 0.3\n",
    };
    // Lines are searched for one by one, so the order of the families is free. Each ends in a line
    // break, which keeps 20 from matching the start of 200.
    for (const char* line : expected) EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
    // A figure no device reports has no family at all.
    EXPECT_EQ(out.find("hostpulse_nvidia_gpu_power_watts"), std::string::npos);
    // The sample's only raw card lacks this figure, so even the TYPE line must be missing.
    EXPECT_EQ(out.find("hostpulse_nvidia_gpu_memory_used_bytes"), std::string::npos);
}

TEST(ReadingsFamilies, APartNotReadHasNoFamily) {
    Snapshot s;
    std::string out;
    appendReadingsFamilies(out, s);
    // A default snapshot must add nothing at all, not zeros that would look like real readings.
    EXPECT_EQ(out, "");
}

} // namespace
} // namespace hostpulse::readings
