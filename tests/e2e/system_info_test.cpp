/*
 * Asks a running service for /system_info and checks the reply, the log lines that taking the
 * snapshot leaves, and how edits of the configuration show in later requests. The edits are made
 * while the service runs, without a restart.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "e2e/harness.hpp"

using namespace std::chrono_literals;

TEST(SystemInfo, SnapshotAndTheLogOfItsGPUSources) {
    e2e::WorkDir dir;
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();
    e2e::Response r = e2e::parse(
        e2e::exchange(dir.port, "GET /system_info HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 30s));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.headers["Content-Type"], "application/json");
    // A search allowed only at position 0 is a prefix test: this key must come first in the
    // object.
    EXPECT_EQ(r.body.rfind("{\"available_disk_space_gb\":", 0), 0u) << r.body;
    EXPECT_EQ(r.body.back(), '\n');
    const std::string os = e2e::underWine() ? "\"os\":\"windows\"" : "\"os\":\"linux\"";
    EXPECT_NE(r.body.find(os), std::string::npos) << r.body;
    if (e2e::underWine()) {
        // Wine's one video controller, through WMI.
        EXPECT_NE(r.body.find("\"driver_version\":\"30.0.14023.3004\""), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("\"name\":\"VideoController1\""), std::string::npos) << r.body;
    }
    // The log is copied only after this wait, since its lines need not have reached the test when
    // the reply does.
    ASSERT_TRUE(p.waitForLog("Failed to get AMD GPU info", 10s)) << p.err();
    const std::string log = p.err();
    EXPECT_NE(log.find(" Failed to get NVIDIA GPU info: Failed to initialize NVML: NVML is disabled in this build\n"),
              std::string::npos)
        << log;
    const std::string path = e2e::underWine() ? "%PATH%" : "$PATH";
    EXPECT_NE(
        log.find(
            " Failed to get AMD GPU info: Failed to run rocm-smi: exec: \"rocm-smi\": executable file not found in " +
            path + "\n"),
        std::string::npos)
        << log;
}

TEST(SystemInfo, AnEditOfTheWaitTakesEffectAtTheNextRequest) {
    e2e::WorkDir dir;
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();
    dir.writeConfig(2, 3600);
    // Taken before the request is sent, so the measured time includes the whole wait. Only the
    // lower bound of 2 seconds is checked, as a slow machine may add to it.
    auto start = std::chrono::steady_clock::now();
    e2e::Response r = e2e::parse(
        e2e::exchange(dir.port, "GET /system_info HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 30s));
    EXPECT_EQ(r.status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
    // A configuration broken while running: 500 at once, with the console line; the server goes on.
    dir.writeConfig("{\"update_interval_seconds\": \"soon\"}");
    e2e::Response broken = e2e::parse(e2e::get(dir.port, "/system_info"));
    EXPECT_EQ(broken.status, 500);
    // The leading line feed places the message at the start of a line, after the start line.
    EXPECT_TRUE(p.waitForOutput("\nCan't open config file: ", 5s)) << p.out();
    EXPECT_EQ(e2e::parse(e2e::get(dir.port, "/")).status, 200);
}
