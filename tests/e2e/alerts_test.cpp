// Alerts end to end: a rule of the config fires while the test keeps every
// processor busy, and one fires while the test fills a small volume of its own
// and clears once the file is gone; seen in /alerts, the log, /metrics and
// (under Wine) the call into the Windows event log. The alert command gets
// each event, and one that hangs is ended at its limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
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

// The stand-in program (support/standin.hpp) built for the service's platform,
// named as the service's configuration names it.
std::string standInProgram() {
    const char* built = std::getenv("HOSTPULSE_STANDIN_PROGRAM");
    if (built == nullptr) return "";
    std::string path = built;
    if (!e2e::underWine()) return path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return "Z:" + path;
}

// `text` as a JSON string, quotes included (the paths here need only these escapes).
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// Whether a live process has `marker` among its arguments (a program of
// Wine's has its Windows command line there).
bool processWithArgument(const std::string& marker) {
    for (const auto& entry : e2e::fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        std::string args = all.str();
        std::size_t at = 0;
        for (std::size_t end; (end = args.find('\0', at)) != std::string::npos; at = end + 1) {
            if (args.compare(at, end - at, marker) == 0) return true;
        }
    }
    return false;
}

} // namespace

TEST(Alerts, AVolumeFilledPastTheRuleFiresAndClearsWhenEmptiedAgain) {
    if (e2e::underWine()) GTEST_SKIP() << "a volume mounted for the test is no drive of the Wine prefix";
    e2e::WorkDir dir;
    SmallVolume volume(dir.root);
    if (!volume.mounted) GTEST_SKIP() << volume.why;
    // The default volume rule, lowered so that a few MiB cross it; the others
    // off, as what else the machine does is not this test's.
    dir.writeConfig("{\"port\": " + std::to_string(dir.port) +
                    ", \"update_interval_seconds\": 1, \"save_history_seconds\": 5, \"readings_step_seconds\": 1,"
                    " \"alerts\": {\"volume\": {\"warning\": 50, \"critical\": 95, \"hysteresis\": 5},"
                    " \"cpu\": false, \"memory\": false, \"temperature\": false, \"disk_busy\": false,"
                    " \"gpu_temperature\": false, \"reading\": false, \"store\": false}}\n");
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
    // (Another test's volume may be full at the same time: only this one's entry is looked at.)
    const std::string cleared = e2e::parse(e2e::get(dir.port, "/alerts")).body;
    EXPECT_EQ(cleared.substr(0, cleared.find(",\"events\":")).find("\"device\":\"" + device + "\""), std::string::npos)
        << cleared;
    EXPECT_TRUE(std::regex_search(cleared, std::regex(R"(\],"events":\[.*"from":"warning","to":"ok")"))) << cleared;
    metrics = e2e::parse(e2e::get(dir.port, "/metrics")).body;
    EXPECT_NE(metrics.find(sample + "0\n"), std::string::npos) << metrics;
}

TEST(Alerts, ARuleFiresWhileTheProcessorsAreBusy) {
    e2e::WorkDir dir;
    // Busy above 80 % at once, back below 80 % clears it: a burning test
    // machine reaches 100 %, and an idle one is far below. The other rules
    // are off: what else the machine holds (a test's full tmpfs beside this
    // one, its memory) is not this test's.
    dir.writeConfig("{\"port\": " + std::to_string(dir.port) +
                    ", \"update_interval_seconds\": 1, \"save_history_seconds\": 5, \"readings_step_seconds\": 1,"
                    " \"alerts\": {\"cpu\": {\"warning\": 80, \"critical\": false, \"for_seconds\": 0,"
                    " \"hysteresis\": 0}, \"memory\": false, \"volume\": false, \"temperature\": false,"
                    " \"disk_busy\": false, \"gpu_temperature\": false, \"reading\": false, \"store\": false}}\n");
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

TEST(Alerts, TheCommandGetsEachEventAndOneThatHangsIsEndedAtItsLimit) {
    const std::string program = standInProgram();
    ASSERT_FALSE(program.empty()) << "HOSTPULSE_STANDIN_PROGRAM names the stand-in program";
    e2e::WorkDir dir;
    // Its argument finds a run that was not ended (the folder's name is the test's own).
    const std::string marker = "--run-of-" + dir.root.filename().string();
    // Longer under Wine, where a program's start alone can take a second.
    const int limitSeconds = e2e::underWine() ? 5 : 2;
    // The default rules off, so that only these two give events: both pass at
    // the first step on any machine, together, so two runs queue at once.
    dir.writeConfig("{\"port\": " + std::to_string(dir.port) +
                    ", \"update_interval_seconds\": 1, \"save_history_seconds\": 5, \"readings_step_seconds\": 1,"
                    " \"alerts\": {\"cpu\": false, \"memory\": false, \"volume\": false, \"temperature\": false,"
                    " \"disk_busy\": false, \"gpu_temperature\": false, \"reading\": false, \"store\": false,"
                    " \"total\": {\"series\": \"memory.total_bytes\", \"warning\": 1},"
                    " \"used\": {\"series\": \"memory.used_bytes\", \"warning\": 1}},"
                    " \"alert_command\": [" +
                    jsonString(program) + ", " + jsonString(marker) +
                    "],"
                    " \"alert_command_timeout_seconds\": " +
                    std::to_string(limitSeconds) + "}\n");
    e2e::StartOptions options;
    // Every run adds its input to events.txt (in the service's working
    // directory); the first then hangs, the later ones end.
    options.extraEnv["HOSTPULSE_STANDIN"] = "append:events.txt|unless:hung|file:hung|sleep:600000";
    e2e::Process service;
    ASSERT_TRUE(e2e::startServing(service, dir, options)) << service.out() << service.err();

    const std::string timedOut = "The alert command failed: exec: \"" + program + "\": timed out after " +
                                 std::to_string(limitSeconds) + "s\n";
    ASSERT_TRUE(service.waitForLog(timedOut, 60s)) << service.err();
    // Ended, not just left behind (a killed program of Wine's takes a moment to go).
    bool left = true;
    for (auto until = std::chrono::steady_clock::now() + 10s; left && std::chrono::steady_clock::now() < until;) {
        left = processWithArgument(marker);
        if (left) std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(left) << "the hung command still runs";

    // The next run comes after it, and ends by itself.
    std::vector<std::string> received;
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
        received.clear();
        std::istringstream lines(dir.readFile("events.txt").value_or(""));
        for (std::string line; std::getline(lines, line);) received.push_back(line);
        if (received.size() >= 2) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(received.size(), 2U) << service.err();
    // Each run got one event, exactly as /alerts lists it.
    const std::string alerts = e2e::parse(e2e::get(dir.port, "/alerts")).body;
    const std::regex event(R"re(^\{"time":[0-9.]+,"rule":"(total|used)","device":"","series":"memory\.\w+",)re"
                           R"re("from":"ok","to":"warning","value":[0-9.e+]+,"threshold":1,"gone":false\}$)re");
    std::smatch first, second;
    ASSERT_TRUE(std::regex_match(received[0], first, event)) << received[0];
    ASSERT_TRUE(std::regex_match(received[1], second, event)) << received[1];
    EXPECT_NE(first[1], second[1]);
    for (const std::string& e : received) EXPECT_NE(alerts.find(e), std::string::npos) << e << "\n" << alerts;
    // One line for the one run that failed; nothing about a dropped event.
    const std::string log = service.err();
    EXPECT_EQ(log.find("The alert command"), log.find(timedOut)) << log;
    EXPECT_EQ(log.find("The alert command", log.find(timedOut) + 1), std::string::npos) << log;
}
