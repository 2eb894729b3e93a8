/*
 * Checks the system information answer at three levels: the JSON formed from fixed readings, the
 * conversion of a configured interval into a delay, and the route served over HTTP. The route
 * tests share a fixture that moves the process into a temporary directory, writes the
 * configuration there, registers the handler and starts a server. The handler works on the CPU
 * state and thread pool owned by the fixture, so both must outlive the server. Tests rewrite the
 * configuration between requests to the running server and expect the next answer to follow it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

#include "app/config.hpp"
#include "http/routes.hpp"
#include "support/http_test_server.hpp"
#include "sysinfo/cpu_reading.hpp"
#include "sysinfo/disk_reading.hpp"
#include "sysinfo/host_reading.hpp"
#include "sysinfo/memory_reading.hpp"
#include "sysinfo/system_info.hpp"
#include "sysinfo/system_info_route.hpp"

using namespace hostpulse;
using namespace std::chrono_literals;

TEST(SystemInfo, UnitsAndRounding) {
    // The product is exact, since 15.87109375 is 4063/256, so the cast to an integer drops nothing
    // and the same fraction can be expected in the JSON.
    sysinfo::MemoryReading memory{static_cast<std::uint64_t>(15.87109375 * 1073741824.0), 8ull << 30, 43};
    // Total 10.5 GiB and used 5.25 GiB leave 5.25 free. Each is rounded alone, giving 11, 5 and 5,
    // so the rounded parts need not add up to the rounded total.
    sysinfo::DiskReading disk{static_cast<std::uint64_t>(10.5 * 1073741824.0),
                              static_cast<std::uint64_t>(5.25 * 1073741824.0), 50};
    sysinfo::HostReading host{"windows", "pc<&>", "Microsoft Windows 11 Pro", "10.0.22631 Build 22631"};
    sysinfo::SystemInfo info = sysinfo::formSystemInfo(6.25, memory, disk, host,
                                                       {{"gpu0", sysinfo::placeholderGPURecord()}});
    auto text = json::write(info);
    ASSERT_TRUE(text.isOk());
    const std::string gpu =
        "{\"clock_speed\":\"N/A\",\"decoder_utilization\":\"N/A\",\"encoder_utilization\":\"N/A\","
        "\"fan_speed\":\"N/A\",\"memory_clock_speed\":\"N/A\",\"memory_free\":\"N/A\","
        "\"memory_total\":\"N/A\",\"memory_used\":\"N/A\",\"name\":\"N/A\",\"temperature_gpu\":\"N/A\","
        "\"utilization_gpu\":\"N/A\",\"utilization_mem\":\"N/A\",\"uuid\":\"N/A\"}";
    // The comparison is byte for byte: keys in alphabetical order, CPU usage as a string but
    // memory usage as a number, the characters <, & and > escaped, and a newline at the end.
    EXPECT_EQ(text.value(), "{\"available_disk_space_gb\":5,\"cpu_usage\":\"6\",\"disk_usage_percent\":50,"
                            "\"gpu_info\":{\"gpu0\":" +
                                gpu +
                                "},\"hostname\":\"pc\\u003c\\u0026\\u003e\",\"memory_usage\":43,"
                                "\"os\":\"windows\",\"platform\":\"Microsoft Windows 11 Pro\","
                                "\"platform_version\":\"10.0.22631 Build 22631\",\"total_disk_space_gb\":11,"
                                "\"total_memory\":15.87109375,\"used_disk_space_gb\":5,\"used_memory\":8}\n");
}

TEST(SystemInfo, AnswerDelay) {
    EXPECT_EQ(sysinfo::answerDelay(0).count(), 0);
    EXPECT_EQ(sysinfo::answerDelay(-5).count(), 0);
    EXPECT_EQ(sysinfo::answerDelay(5), std::chrono::seconds(5));
    // Too long to count in nanoseconds: capped, still positive, never wrapped.
    auto huge = sysinfo::answerDelay(std::numeric_limits<std::int64_t>::max());
    EXPECT_GT(huge.count(), 0);
    // A century is about 3.15e18 nanoseconds, below the 9.22e18 that a signed 64-bit count can
    // hold, so a capped delay can still pass this bound.
    EXPECT_GE(huge, std::chrono::hours(24 * 365 * 100));
}

namespace {

// Runs the route in a temporary working directory holding json/config.json.
class SystemInfoRoute : public ::testing::Test {
protected:
    // The order matters: the directory and its configuration exist before a request can arrive,
    // and the server starts last, once the route is in the table. If the assertion fails, the test
    // body is skipped but TearDown still runs, with server_ still null.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() /
               ("hostpulse-sysinfo-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(dir_ / "json");
        // The working directory belongs to the whole process, so tests using this fixture cannot
        // run side by side in one process.
        std::filesystem::current_path(dir_);
        writeConfig("{\"update_interval_seconds\": 0}");
        sysinfo::primeCPUReading(cpu_); // as main does at process start
        ASSERT_TRUE(http::registerRoute(table_, "/system_info",
                                        sysinfo::systemInfoHandler({readUpdateIntervalSeconds, &cpu_, &collections_}))
                        .isOk());
        server_ = std::make_unique<testsupport::TestServer>(table_, 4);
    }
    void TearDown() override {
        // The server goes first, while the state its handler points to is still alive. The old
        // working directory is restored before the removal because Windows refuses to delete a
        // directory that is in use as the current one.
        server_.reset();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    // The stream is a temporary, so the file is flushed and closed before this returns and a
    // request sent afterwards sees the full text.
    void writeConfig(const std::string& text) { std::ofstream(dir_ / "json" / "config.json", std::ios::trunc) << text; }
    // The query string checks that the route is matched by its path alone.
    std::string get() {
        return testsupport::maskDate(testsupport::exchange(
            server_->port(), "GET /system_info?x=1 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 30s));
    }

    std::filesystem::path previous_, dir_;
    // Members are destroyed in reverse order, so the pool joins its threads before this state goes
    // away.
    sysinfo::CPUReadingState cpu_;
    asio::thread_pool collections_{4};
    http::RouteTable table_;
    std::unique_ptr<testsupport::TestServer> server_;
};

} // namespace

TEST_F(SystemInfoRoute, AnswersTheSnapshotOfThisMachine) {
    std::string reply = get();
    ASSERT_EQ(reply.substr(0, 17), "HTTP/1.1 200 OK\r\n") << reply;
    EXPECT_NE(reply.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
    // The whole body must match, including key order and the final newline. Groups 1 and 2 capture
    // the CPU and memory percentages, and the host name may not contain a dot.
    const std::regex shape(
        R"re(\{"available_disk_space_gb":\d+,"cpu_usage":"(\d+)","disk_usage_percent":[-0-9.e+]+,"gpu_info":\{"gpu0":\{.*\}\},)re"
        R"re("hostname":"[^".]+","memory_usage":(\d+),"os":"(windows|linux)","platform":"[^"]+","platform_version":"[^"]+",)re"
        R"re("total_disk_space_gb":\d+,"total_memory":[0-9.e+]+,"used_disk_space_gb":\d+,"used_memory":[0-9.e+]+\}\n)re");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(body, m, shape)) << body;
    EXPECT_LE(std::stoi(m[1]), 100);
    EXPECT_LE(std::stoi(m[2]), 100);
}

TEST_F(SystemInfoRoute, WaitsTheConfiguredIntervalPerRequestNotInTurn) {
    writeConfig("{\"update_interval_seconds\": 2}");
    auto start = std::chrono::steady_clock::now();
    // The async policy forces a thread for each request. With the default policy both could be
    // deferred and run one after the other inside the get() calls, taking at least 4 seconds and
    // failing the upper limit.
    auto first = std::async(std::launch::async, [&] { return get(); });
    auto second = std::async(std::launch::async, [&] { return get(); });
    std::string a = first.get(), b = second.get();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(a.substr(0, 12), "HTTP/1.1 200");
    EXPECT_EQ(b.substr(0, 12), "HTTP/1.1 200");
    EXPECT_GE(took, 2s);     // neither answer completes before its wait
    EXPECT_LT(took, 3900ms); // the two waits overlap instead of adding up
}

TEST_F(SystemInfoRoute, AConfigurationThatCannotBeReadAnswers500AtOnce) {
    struct Case {
        const char* name;
        const char* config; // nullptr: no file
        // Matched as a prefix, so the system's own wording after the last colon may differ between
        // platforms.
        const char* message;
    } cases[] = {
        {"broken", "{\"update_interval_seconds\": 2.5}", "Failed to read configuration: "},
        {"empty", "", "Failed to read configuration: EOF\n"},
        {"missing", nullptr, "Failed to read configuration: open json/config.json: "},
    };
    for (const auto& c : cases) {
        if (c.config) writeConfig(c.config);
        else std::filesystem::remove(dir_ / "json" / "config.json");
        std::string reply = get();
        EXPECT_EQ(reply.substr(0, 36), "HTTP/1.1 500 Internal Server Error\r\n") << c.name;
        std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
        EXPECT_EQ(body.rfind(c.message, 0), 0u) << c.name << ": " << body;
    }
    // Mended, it answers again.
    writeConfig("{\"update_interval_seconds\": 0}");
    // The same server instance is asked again, so an earlier failure must not stick.
    EXPECT_EQ(get().substr(0, 15), "HTTP/1.1 200 OK");
}
