#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "runtime/log.hpp"
#include "os/nvml.hpp"
#include "sysinfo/gpu.hpp"
#include "support/standin.hpp"

namespace {

namespace fs = std::filesystem;
using namespace hostpulse::sysinfo;
using hostpulse::Result;
using hostpulse::test::ScopedEnv;
using hostpulse::test::TempDir;

// Kept in byte order, because the tests compare it directly with keys read from a sorted map.
const std::vector<std::string> kThirteenKeys = {"clock_speed",
                                                "decoder_utilization",
                                                "encoder_utilization",
                                                "fan_speed",
                                                "memory_clock_speed",
                                                "memory_free",
                                                "memory_total",
                                                "memory_used",
                                                "name",
                                                "temperature_gpu",
                                                "utilization_gpu",
                                                "utilization_mem",
                                                "uuid"};

// Keys come out in the map's own order, so comparing with a list also checks the sorting.
std::vector<std::string> keysOf(const GPURecord& r) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : r) keys.push_back(k);
    return keys;
}

std::vector<std::string> keysOf(const GPUInfo& info) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : info) keys.push_back(k);
    return keys;
}

void expectPlaceholder(const GPUInfo& info) {
    // A failed ASSERT leaves only this function, not the calling test. Here it guards the lookup
    // of "gpu0" below.
    ASSERT_EQ(keysOf(info), std::vector<std::string>{"gpu0"});
    const GPURecord& r = std::get<GPURecord>(info.at("gpu0"));
    EXPECT_EQ(keysOf(r), kThirteenKeys);
    for (const auto& [k, v] : r) EXPECT_EQ(v, "N/A") << k;
}

// Log lines written during the object's life, without their date and time.
class CapturedLog {
public:
    CapturedLog() : file_(std::fopen((dir_.path() / "log.txt").string().c_str(), "w+b")) {
        // setSink hands back the sink it replaces, which the destructor needs.
        previous_ = hostpulse::log::setSink(file_);
    }
    ~CapturedLog() {
        // The old sink goes back before the file is closed, so no log line can reach a closed
        // file.
        hostpulse::log::setSink(previous_);
        std::fclose(file_);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> messages() {
        // Lines may still sit in the stdio buffer, where the second, separate reader of the file
        // would not see them.
        std::fflush(file_);
        std::ifstream in(dir_.path() / "log.txt", std::ios::binary);
        std::vector<std::string> lines;
        // The date and time take the first 20 characters. A line no longer than that is kept
        // whole.
        for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 20 ? line.substr(20) : line);
        return lines;
    }

private:
    // Must be declared before file_, whose initialiser uses its path. It is also destroyed last,
    // after the destructor body has closed the file, so the directory can be removed on Windows
    // too.
    TempDir dir_;
    std::FILE* file_;
    std::FILE* previous_ = nullptr;
};

Result<GPUInfo> failNvidia() { return Result<GPUInfo>::fail("nv down"); }
Result<GPUInfo> failAmd() { return Result<GPUInfo>::fail("amd down"); }
Result<GPUInfo> failIntegrated() { return Result<GPUInfo>::fail("wmi down"); }
Result<GPUInfo> nothing() { return Result<GPUInfo>::of({}); }
// Uses "gpu0", the key the first video controller also gets, to bring about a collision in the
// merge.
Result<GPUInfo> nvidiaPlaceholder() { return Result<GPUInfo>::of({{"gpu0", placeholderGPURecord()}}); }
Result<GPUInfo> twoLines() { return Result<GPUInfo>::of(amdOutputEntries("a\nb")); }
Result<GPUInfo> twoControllers() {
    return Result<GPUInfo>::of(videoControllerEntries({{"First", 0, "1.0"}, {"Second", 0, "2.0"}}));
}

TEST(GPUMerge, AllSourcesFailingGiveThePlaceholderAndOneLogLineEach) {
    CapturedLog log;
    Result<GPUInfo> r = getGPUInfo({failNvidia, failAmd, failIntegrated});
    // The call succeeds even though all three sources failed; the failures show only in the log,
    // in the order of the sources.
    ASSERT_TRUE(r);
    expectPlaceholder(r.value());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Failed to get NVIDIA GPU info: nv down",
                                                        "Failed to get AMD GPU info: amd down",
                                                        "Failed to get integrated GPU info: wmi down"}));
}

TEST(GPUMerge, EmptySourcesGiveThePlaceholderWithoutLogLines) {
    CapturedLog log;
    Result<GPUInfo> r = getGPUInfo({nothing, nothing, nothing});
    ASSERT_TRUE(r);
    expectPlaceholder(r.value());
    // An empty result is a success, not a failure, so nothing is logged although the placeholder
    // is still used.
    EXPECT_TRUE(log.messages().empty());
}

TEST(GPUMerge, AmdAndIntegratedEntriesSitSideBySide) {
    CapturedLog log;
    Result<GPUInfo> r = getGPUInfo({failNvidia, twoLines, twoControllers});
    ASSERT_TRUE(r);
    // AMD lines and controllers use different key forms, so neither replaces the other. The failed
    // first source leaves only its log line.
    EXPECT_EQ(keysOf(r.value()), (std::vector<std::string>{"amd_gpu0_info0", "amd_gpu1_info1", "gpu0", "gpu1"}));
    EXPECT_EQ(std::get<GPURecord>(r.value().at("gpu1")).at("name"), "Second");
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Failed to get NVIDIA GPU info: nv down"});
}

TEST(GPUMerge, ALaterSourceReplacesAnEarlierEntry) {
    CapturedLog log;
    Result<GPUInfo> r = getGPUInfo({nvidiaPlaceholder, failAmd, twoControllers});
    ASSERT_TRUE(r);
    EXPECT_EQ(keysOf(r.value()), (std::vector<std::string>{"gpu0", "gpu1"}));
    const GPURecord& gpu0 = std::get<GPURecord>(r.value().at("gpu0"));
    EXPECT_EQ(gpu0.at("name"), "First");
    // The placeholder has no driver_version among its thirteen keys, so this value can only come
    // from the controller.
    EXPECT_EQ(gpu0.at("driver_version"), "1.0");
}

// N line feeds give N + 1 entries, so output that ends in a line feed has an empty last entry. A
// carriage return is not a separator and stays in the text.
TEST(AmdOutput, EveryPieceBetweenLineFeedsIsAnEntry) {
    struct Case {
        std::string output;
        std::vector<std::pair<std::string, std::string>> entries;
    } cases[] = {
        {"", {{"amd_gpu0_info0", ""}}},
        {"one\ntwo\n", {{"amd_gpu0_info0", "one"}, {"amd_gpu1_info1", "two"}, {"amd_gpu2_info2", ""}}},
        {"one\r\ntwo\r\n", {{"amd_gpu0_info0", "one\r"}, {"amd_gpu1_info1", "two\r"}, {"amd_gpu2_info2", ""}}},
        {"\n\nx", {{"amd_gpu0_info0", ""}, {"amd_gpu1_info1", ""}, {"amd_gpu2_info2", "x"}}},
        {"no end", {{"amd_gpu0_info0", "no end"}}},
        {"cr\ronly", {{"amd_gpu0_info0", "cr\ronly"}}},
    };
    for (const Case& c : cases) {
        GPUInfo info = amdOutputEntries(c.output);
        // The equal size rules out extra entries, since the loop below looks up only the expected
        // keys.
        ASSERT_EQ(info.size(), c.entries.size()) << c.output;
        for (const auto& [key, line] : c.entries) EXPECT_EQ(std::get<std::string>(info.at(key)), line) << key;
    }
}

TEST(AmdOutput, ElevenLinesUseTheSameIndexTwice) {
    std::string output;
    for (int i = 0; i < 11; ++i) output += "line" + std::to_string(i) + "\n";
    GPUInfo info = amdOutputEntries(output);
    // Eleven line feeds make twelve pieces, the last one empty, with indexes 0 to 11.
    ASSERT_EQ(info.size(), 12u);
    EXPECT_EQ(std::get<std::string>(info.at("amd_gpu10_info10")), "line10");
    EXPECT_EQ(std::get<std::string>(info.at("amd_gpu11_info11")), "");
    // Byte order of keys: amd_gpu10_info10 sorts before amd_gpu1_info1.
    EXPECT_EQ(keysOf(info)[1], "amd_gpu10_info10");
    // A digit sorts before the underscore, so the order is index 0, 10, 11 and then 1, which puts
    // this key at position 3.
    EXPECT_EQ(keysOf(info)[3], "amd_gpu1_info1");
}

TEST(VideoControllers, FourteenKeysWithNameAndDriverVersion) {
    GPUInfo info = videoControllerEntries({{"VideoController1", 536870912, "30.0.14023.3004"}, {"", 0, ""}});
    ASSERT_EQ(keysOf(info), (std::vector<std::string>{"gpu0", "gpu1"}));
    const GPURecord& first = std::get<GPURecord>(info.at("gpu0"));
    std::vector<std::string> fourteen = kThirteenKeys;
    // Position 2 lies between decoder_utilization and encoder_utilization, where "driver_version"
    // belongs in byte order.
    fourteen.insert(fourteen.begin() + 2, "driver_version"); // byte order
    EXPECT_EQ(keysOf(first), fourteen);
    EXPECT_EQ(first.at("name"), "VideoController1");
    EXPECT_EQ(first.at("driver_version"), "30.0.14023.3004");
    EXPECT_EQ(first.at("uuid"), "N/A");
    // NULL in WMI reaches the record as the empty text, not "N/A".
    const GPURecord& second = std::get<GPURecord>(info.at("gpu1"));
    EXPECT_EQ(second.at("name"), "");
    EXPECT_EQ(second.at("driver_version"), "");
}

TEST(VideoControllers, NoControllersNoEntries) { EXPECT_TRUE(videoControllerEntries({}).empty()); }

TEST(NvidiaSource, FailsToInitialiseEveryTime) {
    // The second round shows that a failed first attempt does not change the answer of the next.
    for (int i = 0; i < 2; ++i) {
        Result<GPUInfo> r = getNvidiaGPUInfo();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.message(), "Failed to initialize NVML: NVML is disabled in this build");
    }
    // The lower layer gives the bare reason; getNvidiaGPUInfo puts "Failed to initialize NVML: "
    // before it.
    EXPECT_EQ(hostpulse::os::nvml::deviceCount().message(), "NVML is disabled in this build");
}

// rocm-smi stand-ins on a PATH of their own.
class AmdSource : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the variables below have been restored.
    TempDir root;
    std::optional<ScopedEnv> path;
    // With this variable set, Windows does not look for a bare program name in the current
    // directory, which leaves PATH as the place to find rocm-smi.
    std::optional<ScopedEnv> noCwd{std::in_place, "NoDefaultCurrentDirectoryInExePath", "1"};
    std::optional<ScopedEnv> script;

    void SetUp() override { path.emplace("PATH", root.path().string()); }

    Result<GPUInfo> runWith(const std::string& steps) {
        hostpulse::test::writeStandIn(root.path(), "rocm-smi");
        // The test process has passed its own start-up check, so the variable affects only
        // children started from now on. emplace first destroys an earlier value, restoring the
        // variable before it is set anew.
        script.emplace(hostpulse::test::kStandInVariable, steps);
        return getAmdGPUInfo();
    }
};

TEST_F(AmdSource, SplitsTheCombinedOutput) {
    Result<GPUInfo> r = runWith("out:GPU[0] : Card\\r\\n|err:warning\\n|out:[args]|args");
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(keysOf(r.value()), (std::vector<std::string>{"amd_gpu0_info0", "amd_gpu1_info1", "amd_gpu2_info2"}));
    EXPECT_EQ(std::get<std::string>(r.value().at("amd_gpu0_info0")), "GPU[0] : Card\r");
    EXPECT_EQ(std::get<std::string>(r.value().at("amd_gpu1_info1")), "warning");
    EXPECT_EQ(std::get<std::string>(r.value().at("amd_gpu2_info2")), "[args][--showallinfo]");
}

TEST_F(AmdSource, EmptyOutputIsOneEmptyEntry) {
    Result<GPUInfo> r = runWith("exit:0");
    ASSERT_TRUE(r) << r.message();
    // No output still counts as one piece, so a silent success differs from a failed run.
    EXPECT_EQ(keysOf(r.value()), std::vector<std::string>{"amd_gpu0_info0"});
    EXPECT_EQ(std::get<std::string>(r.value().at("amd_gpu0_info0")), "");
}

TEST_F(AmdSource, NonZeroExitDiscardsTheReport) {
    Result<GPUInfo> r = runWith("out:report\\n|exit:1");
    ASSERT_FALSE(r);
    // The text written before the exit is absent from the error; only the status is reported.
    EXPECT_EQ(r.message(), "Failed to run rocm-smi: exit status 1");
}

TEST_F(AmdSource, Missing) {
    Result<GPUInfo> r = getAmdGPUInfo();
    ASSERT_FALSE(r);
#ifdef _WIN32
    EXPECT_EQ(r.message(), "Failed to run rocm-smi: exec: \"rocm-smi\": executable file not found in %PATH%");
#else
    EXPECT_EQ(r.message(), "Failed to run rocm-smi: exec: \"rocm-smi\": executable file not found in $PATH");
#endif
}

TEST_F(AmdSource, RealCollectionLogsTheFailingSources) {
    CapturedLog log;
    // Without arguments the real sources run. NVIDIA and AMD are expected to fail here, while the
    // integrated one depends on the machine.
    Result<GPUInfo> r = getGPUInfo();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r.value().empty());
    const std::vector<std::string> lines = log.messages();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Failed to get NVIDIA GPU info: Failed to initialize NVML: NVML is disabled in this build");
    // rfind from position 0 returns 0 only when the line starts with this text. The end is left
    // open because the name of the PATH variable is written differently per platform.
    EXPECT_EQ(
        lines[1].rfind(
            "Failed to get AMD GPU info: Failed to run rocm-smi: exec: \"rocm-smi\": executable file not found in ", 0),
        0u)
        << lines[1];
    // A third line would mean that the integrated source failed as well, and then the keys are not
    // checked.
    if (lines.size() == 2) {
        // The integrated source answered: each controller is a 14-key record, or
        // there was none and the placeholder stands in.
        for (const auto& [key, value] : r.value()) EXPECT_EQ(key.rfind("gpu", 0), 0u);
    }
}

} // namespace
