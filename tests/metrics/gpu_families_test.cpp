/*
 * Feeds hand-made adapter records to appendGPUFamilies and compares the Prometheus text it
 * appends. Each test starts from a record whose fields all read "N/A", overwrites the few it is
 * about and renders it through families() with a fixed collection time, so whole outputs can be
 * compared as strings. Together they pin which fields give a series, how units are converted, how
 * samples are grouped, and that the timestamp family ends the text even without an adapter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metrics/gpu_families.hpp"

using namespace hostpulse::metrics;

namespace {

// The collector's 13 "N/A" figures and name, as a record starts out.
GPUAdapter unknownAdapter(std::string key) {
    // driver_version is not among the fields set here, so the info series shows it as an empty
    // label unless a test adds it.
    GPUAdapter a{std::move(key), {}};
    for (const char* field : {"name", "uuid", "temperature_gpu", "utilization_gpu", "utilization_mem", "memory_total",
                              "memory_used", "memory_free", "encoder_utilization", "decoder_utilization", "fan_speed",
                              "clock_speed", "memory_clock_speed"}) {
        a.fields[field] = "N/A";
    }
    return a;
}

// The half second in the fixed time shows that the fraction reaches the output.
std::string families(const std::vector<GPUAdapter>& adapters) {
    std::string out;
    appendGPUFamilies(out, adapters, 1700000000.5);
    return out;
}

const std::string kTimestamp =
    "# HELP hostpulse_gpu_collection_timestamp_seconds When the last graphics adapter collection ended, in seconds "
    "since the Unix epoch.\n# TYPE hostpulse_gpu_collection_timestamp_seconds gauge\n"
    "hostpulse_gpu_collection_timestamp_seconds 1700000000.5\n";

} // namespace

TEST(GPUFamilies, AVideoControllerWithoutFiguresIsOneInfoSeries) {
    // The uuid stays "N/A" in the record and must come out as an empty label, not as that text.
    GPUAdapter wmi = unknownAdapter("gpu0");
    wmi.fields["name"] = "VideoController1";
    wmi.fields["driver_version"] = "30.0.14023.3004";
    EXPECT_EQ(
        families({wmi}),
        "# HELP hostpulse_gpu_info Graphics adapters the last collection found.\n# TYPE hostpulse_gpu_info gauge\n"
        "hostpulse_gpu_info{gpu=\"gpu0\",name=\"VideoController1\",uuid=\"\",driver_version=\"30.0.14023.3004\"} 1\n" +
            kTimestamp);
}

TEST(GPUFamilies, TheStandInForNoAdapterGivesOnlyTheTimestamp) {
    // A record with neither a name nor a figure counts as no adapter: it gives not even an info
    // series, just like the empty list.
    EXPECT_EQ(families({unknownAdapter("gpu0")}), kTimestamp);
    EXPECT_EQ(families({}), kTimestamp);
}

TEST(GPUFamilies, FiguresInTheirUnitsBecomeGaugesInBaseUnitsAndOthersAreAbsent) {
    // Memory is taken as MiB with or without the unit: 8192 * 1048576 = 8589934592 and 512 *
    // 1048576 = 536870912. Percentages are divided by 100, so 45 gives 0.45, and MHz are
    // multiplied by a million, so 1530 gives 1.53e+09. Blanks around the text do not matter.
    struct Case {
        const char* field;
        const char* text;
        const char* series; // "" when the figure must have no series
    } cases[] = {
        {"memory_total", "8192 MiB", "hostpulse_gpu_memory_total_bytes{gpu=\"gpu1\"} 8589934592\n"},
        {"memory_used", "512", "hostpulse_gpu_memory_used_bytes{gpu=\"gpu1\"} 536870912\n"},
        {"memory_free", " 7680 MiB ", "hostpulse_gpu_memory_free_bytes{gpu=\"gpu1\"} 8053063680\n"},
        {"utilization_gpu", "45 %", "hostpulse_gpu_utilization_ratio{gpu=\"gpu1\"} 0.45\n"},
        {"utilization_mem", "3%", "hostpulse_gpu_memory_utilization_ratio{gpu=\"gpu1\"} 0.03\n"},
        {"encoder_utilization", "0 %", "hostpulse_gpu_encoder_utilization_ratio{gpu=\"gpu1\"} 0\n"},
        {"decoder_utilization", "100", "hostpulse_gpu_decoder_utilization_ratio{gpu=\"gpu1\"} 1\n"},
        {"fan_speed", "30 %", "hostpulse_gpu_fan_speed_ratio{gpu=\"gpu1\"} 0.3\n"},
        {"temperature_gpu", "61 C", "hostpulse_gpu_temperature_celsius{gpu=\"gpu1\"} 61\n"},
        {"clock_speed", "1530 MHz", "hostpulse_gpu_clock_hertz{gpu=\"gpu1\"} 1.53e+09\n"},
        {"memory_clock_speed", "7001", "hostpulse_gpu_memory_clock_hertz{gpu=\"gpu1\"} 7.001e+09\n"},
        {"temperature_gpu", "N/A", ""},
        {"memory_total", "", ""},
        {"memory_total", "8 GiB", ""},     // another unit: not guessed at
        {"utilization_gpu", "45 MHz", ""}, // a unit that is not this figure's
        {"clock_speed", "fast", ""},
        {"clock_speed", "MHz", ""},
    };
    for (const auto& c : cases) {
        GPUAdapter a = unknownAdapter("gpu1");
        // With a name this is no longer the all-unknown record, so a series missing below is down
        // to the figure itself.
        a.fields["name"] = "Card";
        a.fields[c.field] = c.text;
        const std::string out = families({a});
        // The closing brace in the search text matters: the info series is still there, but a
        // comma follows its gpu label, so it does not match.
        if (*c.series == '\0') {
            EXPECT_EQ(out.find("{gpu=\"gpu1\"}"), std::string::npos) << c.field << " " << c.text << "\n" << out;
            continue;
        }
        // The family is the series up to its brace. Searching for its TYPE line and the sample as
        // one string also checks that the sample follows directly.
        const std::string family = std::string(c.series).substr(0, std::string(c.series).find('{'));
        EXPECT_NE(out.find("# TYPE " + family + " gauge\n" + c.series), std::string::npos)
            << c.field << " " << c.text << "\n"
            << out;
    }
}

TEST(GPUFamilies, EachFamilyIsOneGroupOverAllAdapters) {
    GPUAdapter a = unknownAdapter("gpu0"), b = unknownAdapter("gpu1");
    // The quotes inside the name must come out escaped by a backslash, or they would end the label
    // value early.
    a.fields["name"] = "A \"quoted\" card";
    a.fields["temperature_gpu"] = "50";
    b.fields["name"] = "B";
    b.fields["uuid"] = "GPU-1234";
    b.fields["temperature_gpu"] = "70";
    // Comparing the whole text also proves that figures left at "N/A" by both adapters produce no
    // HELP or TYPE lines.
    EXPECT_EQ(
        families({a, b}),
        "# HELP hostpulse_gpu_info Graphics adapters the last collection found.\n# TYPE hostpulse_gpu_info gauge\n"
        "hostpulse_gpu_info{gpu=\"gpu0\",name=\"A \\\"quoted\\\" card\",uuid=\"\",driver_version=\"\"} 1\n"
        "hostpulse_gpu_info{gpu=\"gpu1\",name=\"B\",uuid=\"GPU-1234\",driver_version=\"\"} 1\n"
        "# HELP hostpulse_gpu_temperature_celsius Temperature of the graphics adapter in degrees Celsius.\n"
        "# TYPE hostpulse_gpu_temperature_celsius gauge\n"
        "hostpulse_gpu_temperature_celsius{gpu=\"gpu0\"} 50\nhostpulse_gpu_temperature_celsius{gpu=\"gpu1\"} 70\n" +
            kTimestamp);
}
