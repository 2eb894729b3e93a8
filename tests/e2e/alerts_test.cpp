// Alerts end to end: a rule of the config fires while the test keeps every
// processor busy, and one fires while the test fills a small volume of its own
// and clears once the file is gone; seen in /alerts, the log, /metrics and
// (under Wine) the call into the Windows event log.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.hpp"

using namespace std::chrono_literals;

namespace {

// Keeps every processor busy for as long as it lives.
struct CpuBurn {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;

    CpuBurn() {
        const unsigned n = std::max(1U, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
            });
        }
    }
    ~CpuBurn() { end(); }
    CpuBurn(const CpuBurn&) = delete;
    CpuBurn& operator=(const CpuBurn&) = delete;
    void end() {
        stop = true;
        for (auto& t : threads) {
            if (t.joinable()) t.join();
        }
    }
};

// Asks `target` until its body matches `pattern` (bounded); the last body.
std::string getUntil(int port, const std::string& target, const std::regex& pattern, std::chrono::milliseconds limit) {
    std::string body;
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        body = e2e::parse(e2e::get(port, target)).body;
        if (std::regex_search(body, pattern)) break;
        std::this_thread::sleep_for(250ms);
    }
    return body;
}

// Asks `target` until its body contains `text` (bounded); the last body.
std::string getUntilContains(int port, const std::string& target, const std::string& text,
                             std::chrono::milliseconds limit) {
    std::string body;
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        body = e2e::parse(e2e::get(port, target)).body;
        if (body.find(text) != std::string::npos) break;
        std::this_thread::sleep_for(250ms);
    }
    return body;
}

// A small ext4 volume mounted for the test (root only), unmounted and removed
// at the end even when the test fails.
struct SmallVolume {
    e2e::fs::path image, mountPoint;
    bool mounted = false;
    std::string why; // why it could not be mounted

    explicit SmallVolume(const e2e::fs::path& root) : image(root / "volume.img"), mountPoint(root / "volume") {
        e2e::fs::create_directories(mountPoint);
        const std::string make = "dd if=/dev/zero of='" + image.string() +
                                 "' bs=1M count=40 status=none && mkfs.ext4 -q -m 0 '" + image.string() + "'";
        if (std::system(make.c_str()) != 0) {
            why = "no ext4 image could be made";
            return;
        }
        const std::string mount = "mount -o loop '" + image.string() + "' '" + mountPoint.string() + "' 2>/dev/null";
        mounted = std::system(mount.c_str()) == 0;
        if (!mounted) why = "mounting a loop device is refused here";
    }
    ~SmallVolume() {
        if (mounted) (void)std::system(("umount '" + mountPoint.string() + "'").c_str());
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    // Writes `mib` MiB into a file on the volume, flushed to it.
    void fill(const std::string& name, int mib) const {
        const std::string write = "dd if=/dev/zero of='" + (mountPoint / name).string() +
                                  "' bs=1M count=" + std::to_string(mib) + " conv=fsync status=none";
        (void)std::system(write.c_str());
    }
};

} // namespace

TEST(Alerts, AVolumeFilledPastTheRuleFiresAndClearsWhenEmptiedAgain) {
    if (e2e::underWine()) GTEST_SKIP() << "a volume mounted for the test is no drive of the Wine prefix";
    e2e::WorkDir dir;
    SmallVolume volume(dir.root);
    if (!volume.mounted) GTEST_SKIP() << volume.why;
    // The default volume rule, lowered so that a few MiB cross it.
    dir.writeConfig("{\"port\": " + std::to_string(dir.port) +
                    ", \"update_interval_seconds\": 1, \"save_history_seconds\": 5, \"readings_step_seconds\": 1,"
                    " \"alerts\": {\"volume\": {\"warning\": 50, \"critical\": 95, \"hysteresis\": 5}}}\n");
    e2e::Process service;
    ASSERT_TRUE(e2e::startServing(service, dir)) << service.err();
    const std::string device = volume.mountPoint.string();
    const std::string sample = "\nhostpulse_alert_state{rule=\"volume\",device=\"" + device + "\"} ";
    // Seen, and ok, before it is filled.
    std::string metrics = getUntilContains(dir.port, "/metrics", sample + "0\n", 30s);
    ASSERT_NE(metrics.find(sample + "0\n"), std::string::npos) << metrics;

    volume.fill("big", 30);
    ASSERT_TRUE(service.waitForLog("Alert warning: volume " + device + " (volume.used_percent[" + device + "] ", 30s))
        << service.err();
    const std::string active = e2e::parse(e2e::get(dir.port, "/alerts")).body;
    EXPECT_NE(active.find("{\"rule\":\"volume\",\"device\":\"" + device + "\",\"series\":\"volume.used_percent[" +
                          device + "]\",\"level\":\"warning\""),
              std::string::npos)
        << active;
    metrics = e2e::parse(e2e::get(dir.port, "/metrics")).body;
    EXPECT_NE(metrics.find(sample + "1\n"), std::string::npos) << metrics;

    e2e::fs::remove(volume.mountPoint / "big");
    (void)std::system("sync");
    ASSERT_TRUE(service.waitForLog("Alert cleared: volume " + device + " (volume.used_percent[" + device + "] ", 30s))
        << service.err();
    const std::string cleared = e2e::parse(e2e::get(dir.port, "/alerts")).body;
    EXPECT_TRUE(std::regex_search(cleared, std::regex(R"(^\{"active":\[\],"events":\[.*"from":"warning","to":"ok")")))
        << cleared;
    metrics = e2e::parse(e2e::get(dir.port, "/metrics")).body;
    EXPECT_NE(metrics.find(sample + "0\n"), std::string::npos) << metrics;
}

TEST(Alerts, ARuleFiresWhileTheProcessorsAreBusy) {
    e2e::WorkDir dir;
    // Busy above 80 % at once, back below 80 % clears it: a burning test
    // machine reaches 100 %, and an idle one is far below.
    dir.writeConfig("{\"port\": " + std::to_string(dir.port) +
                    ", \"update_interval_seconds\": 1, \"save_history_seconds\": 5, \"readings_step_seconds\": 1,"
                    " \"alerts\": {\"cpu\": {\"warning\": 80, \"critical\": false, \"for_seconds\": 0,"
                    " \"hysteresis\": 0}}}\n");
    e2e::StartOptions options;
    // Wine 8 keeps no events; its debug channel shows each one reported, a
    // warning-type event on the warn class, an error-type one on err.
    if (e2e::underWine()) options.extraEnv["WINEDEBUG"] = "-all,warn+eventlog,err+eventlog";
    e2e::Process service;
    ASSERT_TRUE(e2e::startServing(service, dir, options)) << service.out() << service.err();

    const auto limit = e2e::underWine() ? 120s : 60s;
    {
        CpuBurn burn;
        ASSERT_TRUE(service.waitForLog("Alert warning: cpu (cpu.busy_percent ", limit)) << service.err();
        const std::string active = getUntil(dir.port, "/alerts", std::regex(R"("active":\[\{"rule":"cpu","device":"")"),
                                            10s);
        EXPECT_TRUE(std::regex_search(active, std::regex(R"re(^\{"active":\[\{"rule":"cpu","device":"","series":)re"
                                                         R"re("cpu.busy_percent","level":"warning","since":[0-9.]+,)re"
                                                         R"re("value":[0-9.]+\}\],"events":\[.*"to":"warning")re")))
            << active;
        const std::string metrics = getUntil(
            dir.port, "/metrics", std::regex("\nhostpulse_alert_state\\{rule=\"cpu\",device=\"\"\\} 1\n"), 10s);
        EXPECT_NE(metrics.find("\nhostpulse_alert_state{rule=\"cpu\",device=\"\"} 1\n"), std::string::npos) << metrics;
        burn.end();
    }
    // Clearing is shown by the volume test below: whether the processors
    // become idle again depends on what else the machine runs.
    EXPECT_EQ(service.err().find("not in the system's event log"), std::string::npos) << service.err();
    if (e2e::underWine()) {
        EXPECT_NE(service.err().find("warn:eventlog:ReportEventW L\"Alert warning: cpu (cpu.busy_percent "),
                  std::string::npos)
            << service.err();
    }
    // The start-up lines are as without alerts: only the change lines are new.
    EXPECT_EQ(service.out(), "Server started at http://localhost:" + std::to_string(dir.port) + "\n");
}

TEST(Alerts, AValueThatCannotBeUsedEndsTheStart) {
    struct Case {
        const char* keys; // the alert keys of the file
        const char* line;
    };
    const std::vector<Case> cases{
        {R"("alerts": {"hot": {"series": "cpu.hot", "warning": 1}})",
         "Can't use config file: alerts.hot: series \"cpu.hot\" is not a reading\n"},
        {R"("alerts": {"volume": {"warning": 99, "critical": 90}})",
         "Can't use config file: alerts.volume: warning 99 is past critical 90 for a >= rule\n"},
        {R"("alert_command": [])",
         "Can't use config file: alert_command needs a program: a list of strings, the program first\n"},
        {R"("alert_command": ["curl"], "alert_command_timeout_seconds": 0)",
         "Can't use config file: alert_command_timeout_seconds is 0, not a number of seconds above 0 and up to "
         "86400\n"},
    };
    for (const Case& c : cases) {
        e2e::WorkDir dir;
        dir.writeConfig("{\"port\": " + std::to_string(dir.port) +
                        ", \"update_interval_seconds\": 1, \"save_history_seconds\": 5, " + c.keys + "}\n");
        e2e::Process service;
        e2e::start(service, dir);
        const auto status = service.wait(e2e::startLimit());
        ASSERT_TRUE(status.has_value()) << c.keys;
        EXPECT_EQ(*status, 1) << c.keys;
        EXPECT_EQ(service.out(), c.line) << c.keys;
        EXPECT_FALSE(e2e::listening(dir.port));
    }
}
