#include "alerts/alert_command.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "alerts/event_json.hpp"
#include "support/standin.hpp"

namespace hostpulse::alerts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(AlertCommandConfig, ReadsTheCommandAndItsLimit) {
    const struct {
        const char* text;
        bool asked;
        const char* program;
        std::vector<std::string> args;
        std::chrono::milliseconds timeout;
    } cases[] = {
        {R"({"port": 8080})", false, "", {}, 10000ms},
        {R"({"alert_command": ["notify"]})", true, "notify", {}, 10000ms},
        {R"({"alert_command": ["curl", "-sS", "--data-binary", "@-", "https://chat.example/hook?a=1&b=2"]})",
         true,
         "curl",
         {"-sS", "--data-binary", "@-", "https://chat.example/hook?a=1&b=2"},
         10000ms},
        {R"({"alert_command": ["C:\\tools\\post.exe", "a b"], "alert_command_timeout_seconds": 2.5})",
         true,
         "C:\\tools\\post.exe",
         {"a b"},
         2500ms},
    };
    for (const auto& c : cases) {
        auto r = alertCommandFromConfig(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.message();
        ASSERT_EQ(r.value().has_value(), c.asked) << c.text;
        if (!c.asked) continue;
        EXPECT_EQ(r.value()->program, c.program);
        EXPECT_EQ(r.value()->args, c.args);
        EXPECT_EQ(r.value()->timeout, c.timeout);
    }
}

TEST(AlertCommandConfig, RefusesValuesItCannotUse) {
    const struct {
        const char* text;
        const char* message; // the start of the message
    } cases[] = {
        {R"({"alert_command": []})", "alert_command needs a program"},
        {R"({"alert_command": [""]})", "alert_command needs a program"},
        {R"({"alert_command": ["curl"], "alert_command_timeout_seconds": 0})",
         "alert_command_timeout_seconds is 0, not a number of seconds"},
        {R"({"alert_command": ["curl"], "alert_command_timeout_seconds": -5})",
         "alert_command_timeout_seconds is -5, not"},
        {R"({"alert_command": ["curl"], "alert_command_timeout_seconds": 1e9})",
         "alert_command_timeout_seconds is 1e+09, not"},
    };
    for (const auto& c : cases) {
        auto r = alertCommandFromConfig(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.message().rfind(c.message, 0), 0U) << r.message();
    }
    // A value of the wrong kind: the reader's own message, naming the key.
    for (const char* text : {R"({"alert_command": "curl -d @- https://x"})", R"({"alert_command": ["curl", 1]})",
                             R"({"alert_command": ["x"], "alert_command_timeout_seconds": "10"})"}) {
        auto r = alertCommandFromConfig(text);
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.message().find("alert_command"), std::string::npos) << r.message();
    }
}

// Log lines, gathered from the queue's thread; every wait is bounded.
struct Lines {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;

    void add(const std::string& line) {
        {
            std::lock_guard guard(lock);
            lines.push_back(line);
        }
        changed.notify_all();
    }
    bool waitFor(std::size_t count, std::chrono::seconds limit = 60s) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, [&] { return lines.size() >= count; });
    }
    std::vector<std::string> all() {
        std::lock_guard guard(lock);
        return lines;
    }
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Waits (bounded) for a file the command writes; its writer may still be
// closing it, so it is read once its size stops changing.
std::string waitForFile(const fs::path& path, std::chrono::seconds limit = 60s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string last;
    bool seen = false;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
        if (!fs::exists(path)) continue;
        std::string now = readFile(path);
        if (seen && now == last && !now.empty()) return now;
        last = std::move(now);
        seen = true;
    }
    return last;
}

// Stops the queue (a run under way ends first), bounded: a stop that does not
// return within `limit` ends the whole run with a message instead of hanging it.
void stopWithin(CommandQueue& queue, std::chrono::seconds limit = 60s) {
    std::mutex lock;
    std::condition_variable changed;
    bool stopped = false;
    std::thread stopper([&] {
        stopCommandQueue(queue);
        std::lock_guard guard(lock);
        stopped = true;
        changed.notify_all();
    });
    std::unique_lock guard(lock);
    if (!changed.wait_for(guard, limit, [&] { return stopped; })) {
        std::fprintf(stderr, "The alert command's queue did not stop within %llds\n",
                     static_cast<long long>(limit.count()));
        std::abort();
    }
    guard.unlock();
    stopper.join();
}

Rule cpuRule() {
    Rule r;
    r.name = "cpu";
    r.series = "cpu.busy_percent";
    r.warning = 90;
    r.critical = 98;
    r.hysteresis = 5;
    return r;
}

StepSeries cpuAt(double time, double value) {
    StepSeries s;
    s.time = time;
    s.stepSeconds = 2;
    s.values = {{"cpu.busy_percent", value}};
    return s;
}

// A monitor with one rule whose events run the stand-in `hp-alert` in bin/.
struct CommandFixture : ::testing::Test {
    test::TempDir dir;
    fs::path bin = dir.path() / "bin";
    fs::path program;
    Lines log;
    Monitor monitor;
    std::vector<std::string> events; // each event's JSON, as the monitor made it
    CommandQueue queue;              // last: its thread ends before the rest goes

    void SetUp() override {
        fs::create_directories(bin);
        program = test::writeStandIn(bin, "hp-alert");
        monitor.rules = {cpuRule()};
        monitor.listeners.emplace_back([this](const AlertEvent& e, const Rule&) { events.push_back(eventJson(e)); });
    }
    void start(const std::string& name, std::chrono::milliseconds timeout) {
        AlertCommand command;
        command.program = name;
        command.args = {"--from", "hostpulse"};
        command.timeout = timeout;
        runCommandOnEvents(monitor, queue, command, [this](const std::string& line) { log.add(line); });
    }
    std::string recordTo(const fs::path& file) { return "save:" + file.generic_string(); }
};

TEST_F(CommandFixture, TheEventsJsonArrivesOnStandardInput) {
    // A bare name, looked up in PATH as the launcher does.
    test::ScopedEnv path("PATH", bin.string());
    const fs::path got = dir.path() / "got.json";
    test::ScopedEnv script(test::kStandInVariable, recordTo(got));
    start("hp-alert", 30s);
    observeStep(monitor, cpuAt(100, 99));
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(waitForFile(got), events[0]);
    stopWithin(queue); // waits for the run under way
    EXPECT_EQ(log.all(), std::vector<std::string>{});
}

TEST_F(CommandFixture, OneThatHangsIsEndedAtItsLimitAndTheNextStillRuns) {
    {
        test::ScopedEnv script(test::kStandInVariable, "sleep:600000");
        start(program.string(), 1500ms);
        observeStep(monitor, cpuAt(100, 99)); // raised: runs, and hangs
        ASSERT_TRUE(log.waitFor(1));
    }
    const std::vector<std::string> lines = log.all();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0], "The alert command failed: exec: \"" + program.string() + "\": timed out after 1500ms");

    const fs::path got = dir.path() / "next.json";
    test::ScopedEnv script(test::kStandInVariable, recordTo(got));
    observeStep(monitor, cpuAt(102, 10)); // cleared
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(waitForFile(got), events[1]);
    stopWithin(queue);
    EXPECT_EQ(log.all().size(), 1U);
}

TEST_F(CommandFixture, AFailingCommandGivesOneLine) {
    test::ScopedEnv script(test::kStandInVariable, "exit:3");
    start(program.string(), 30s);
    observeStep(monitor, cpuAt(100, 99));
    ASSERT_TRUE(log.waitFor(1));
    stopWithin(queue);
    EXPECT_EQ(log.all(), std::vector<std::string>{"The alert command failed: exit status 3"});
}

// A queue whose runs record their input and are held until released (each
// hold bounded, as every wait).
struct HeldRuns {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> ran;
    bool release = false;
    Lines log;
    CommandQueue queue; // last: its thread ends before the rest goes

    explicit HeldRuns(bool held) : release(!held) {
        queue.log = [this](const std::string& line) { log.add(line); };
        queue.run = [this](const std::string& input) {
            std::unique_lock guard(lock);
            ran.push_back(input);
            changed.notify_all();
            changed.wait_for(guard, 60s, [this] { return release; });
            return Status::ok();
        };
        startCommandQueue(queue);
    }
    bool waitForRuns(std::size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 60s, [&] { return ran.size() >= count; });
    }
    void releaseRuns() {
        std::lock_guard guard(lock);
        release = true;
        changed.notify_all();
    }
    std::vector<std::string> runs() {
        std::lock_guard guard(lock);
        return ran;
    }
};

TEST(CommandQueue, AFullQueueDropsTheOldestWithALine) {
    HeldRuns h(true);
    h.queue.capacity = 2;
    enqueueCommand(h.queue, "a");
    ASSERT_TRUE(h.waitForRuns(1));
    // "a" runs; "b" and "c" fill the queue; "d" pushes "b" out.
    enqueueCommand(h.queue, "b");
    enqueueCommand(h.queue, "c");
    EXPECT_EQ(h.log.all(), std::vector<std::string>{});
    enqueueCommand(h.queue, "d");
    EXPECT_EQ(h.log.all(),
              std::vector<std::string>{"The alert command is behind: the oldest of 2 waiting events was dropped"});
    h.releaseRuns();
    ASSERT_TRUE(h.waitForRuns(3));
    stopWithin(h.queue);
    EXPECT_EQ(h.runs(), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(h.log.all().size(), 1U);
}

// A stop while the thread sleeps, or just after a run, ends it every time: it
// is asked for from another thread at any point of the thread's wait.
TEST(CommandQueue, AStopEndsTheThreadWhetherIdleOrJustAfterARun) {
    for (int round = 0; round < 100; ++round) {
        HeldRuns h(false);
        const bool runOne = round % 2 == 1;
        if (runOne) {
            enqueueCommand(h.queue, "a");
            ASSERT_TRUE(h.waitForRuns(1)) << "round " << round;
        }
        stopWithin(h.queue);
        EXPECT_EQ(h.runs().size(), runOne ? 1U : 0U) << "round " << round;
    }
}

// A stop lets the run under way end, and runs none of the inputs still waiting.
TEST(CommandQueue, AStopWaitsForTheRunUnderWayAndRunsNoMore) {
    HeldRuns h(true);
    enqueueCommand(h.queue, "a");
    ASSERT_TRUE(h.waitForRuns(1));
    enqueueCommand(h.queue, "b");
    std::thread stopper([&h] { stopWithin(h.queue); });
    bool asked = false;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !asked && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
        std::lock_guard guard(h.queue.lock);
        asked = h.queue.stopping;
    }
    h.releaseRuns();
    stopper.join();
    EXPECT_TRUE(asked);
    EXPECT_EQ(h.runs(), std::vector<std::string>{"a"});
    EXPECT_EQ(h.log.all(), std::vector<std::string>{});
}

} // namespace
} // namespace hostpulse::alerts
