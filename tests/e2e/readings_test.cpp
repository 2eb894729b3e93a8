// /readings and /readings/history from the running service, natively and
// under Wine, where disks and temperatures have no data.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/json/json.hpp"
#include "e2e/harness.hpp"

using namespace std::chrono_literals;
namespace json = hostpulse::json;

namespace {

struct Core {
    // Starts out of range, so a core whose value was never filled in fails the check for 0 to 100.
    double busy = -1;
};
struct Cpu {
    std::vector<Core> cores;
};
struct Volume {
    std::string name;
    std::uint64_t size = 0, free = 0;
};
struct Process {
    std::uint32_t pid = 0;
    std::string name;
    double cpu = -1;
    std::uint64_t memory = 0;
};
struct Processes {
    // The size of the whole process table, while `top` lists only some of it, so count is never
    // below top.size().
    std::uint64_t count = 0;
    std::vector<Process> top;
};
// Enough for parts where the tests look only at whether the list is empty.
struct Named {
    std::string name;
};
struct Readings {
    // Zero doubles as "nothing decoded yet"; the last test waits for it to change.
    std::int64_t step = 0;
    // Optional, so that a value the answer leaves out can be told from a real zero.
    std::optional<std::uint64_t> uptime;
    std::optional<std::int64_t> boot;
    Cpu cpu;
    std::vector<Named> network, disks, temperatures, gpus;
    std::vector<Volume> volumes;
    std::optional<Processes> processes;
};
// Steps are numbered, and first and next bound a half-open range: first 0 and next 2 means steps 0
// and 1, with two entries in `time`. `cpu` has one inner list per core, whose values may be null.
struct History {
    std::uint64_t first = 0, next = 0;
    std::vector<double> time;
    std::vector<std::vector<std::optional<double>>> cpu;
};

// The unnamed pointer parameter only selects the overload by type; no object is needed. The
// strings are the keys of the service's JSON and have to match them exactly.
constexpr auto jsonFields(const Core*) { return std::tuple{json::field("busy_percent", &Core::busy)}; }
constexpr auto jsonFields(const Cpu*) { return std::tuple{json::field("cores", &Cpu::cores)}; }
constexpr auto jsonFields(const Volume*) {
    return std::tuple{json::field("name", &Volume::name), json::field("size_bytes", &Volume::size),
                      json::field("free_bytes", &Volume::free)};
}
constexpr auto jsonFields(const Process*) {
    return std::tuple{json::field("pid", &Process::pid), json::field("name", &Process::name),
                      json::field("cpu_percent", &Process::cpu), json::field("memory_bytes", &Process::memory)};
}
constexpr auto jsonFields(const Processes*) {
    return std::tuple{json::field("count", &Processes::count), json::field("top", &Processes::top)};
}
constexpr auto jsonFields(const Named*) { return std::tuple{json::field("name", &Named::name)}; }
constexpr auto jsonFields(const Readings*) {
    return std::tuple{
        json::field("step_seconds", &Readings::step),         json::field("uptime_seconds", &Readings::uptime),
        json::field("boot_time_seconds", &Readings::boot),    json::field("cpu", &Readings::cpu),
        json::field("network", &Readings::network),           json::field("disks", &Readings::disks),
        json::field("volumes", &Readings::volumes),           json::field("processes", &Readings::processes),
        json::field("temperatures", &Readings::temperatures), json::field("gpus", &Readings::gpus)};
}
constexpr auto jsonFields(const History*) {
    return std::tuple{json::field("first", &History::first), json::field("next", &History::next),
                      json::field("time", &History::time), json::field("cpu", &History::cpu)};
}

// One step per second keeps the waits short, and the hour between history saves keeps that sampler
// out of the way.
void writeReadingsConfig(const e2e::WorkDir& dir) {
    dir.writeConfig("{\"port\": " + std::to_string(dir.port) +
                    ", \"update_interval_seconds\": 0, \"save_history_seconds\": 3600, \"readings_step_seconds\": 1, "
                    "\"readings_log\": true}\n");
}

// Asks /readings until `accept` takes the answer (bounded); the last one.
template <class Accept>
Readings readingsUntil(int port, Accept accept, std::chrono::milliseconds limit, e2e::Response& raw) {
    Readings r;
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        raw = e2e::parse(e2e::get(port, "/readings"));
        // Starts from a fresh object on each pass, so nothing from an earlier answer survives into
        // this one.
        r = Readings{};
        // The order matters: `accept` only ever sees an answer that came with status 200 and
        // decoded.
        if (raw.status == 200 && json::read(raw.body, r) && accept(r)) break;
        std::this_thread::sleep_for(300ms);
    }
    // After a timeout this is the last attempt, which `accept` may have refused, so callers have
    // to check the result themselves. `raw` holds the same attempt's answer for their messages.
    return r;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character after the last hit, so it ends at npos once no further
    // match is left.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

} // namespace

TEST(Readings, AnswerEveryPartOfTheMachine) {
    e2e::WorkDir dir;
    writeReadingsConfig(dir);
    e2e::Process service;
    ASSERT_TRUE(e2e::startServing(service, dir)) << service.err();

    e2e::Response raw;
    // The first request asks for the process table; a later step has it.
    const Readings r = readingsUntil(
        dir.port, [](const Readings& x) { return x.processes.has_value() && !x.processes->top.empty(); }, 30s, raw);
    ASSERT_EQ(raw.status, 200) << raw.body;
    EXPECT_EQ(raw.headers["Content-Type"], "application/json");
    EXPECT_EQ(raw.headers["Cache-Control"], "no-store");
    EXPECT_EQ(r.step, 1);
    // One entry per logical processor, as the standard library counts them on this machine.
    EXPECT_EQ(r.cpu.cores.size(), std::thread::hardware_concurrency()) << raw.body;
    for (const Core& c : r.cpu.cores) {
        EXPECT_GE(c.busy, 0);
        EXPECT_LE(c.busy, 100);
    }
    ASSERT_TRUE(r.uptime.has_value());
    EXPECT_GT(*r.uptime, 0u);
    ASSERT_TRUE(r.boot.has_value());
    EXPECT_FALSE(r.volumes.empty()) << raw.body;
    for (const Volume& v : r.volumes) EXPECT_LE(v.free, v.size) << v.name;
    ASSERT_TRUE(r.processes.has_value()) << raw.body;
    EXPECT_GE(r.processes->count, r.processes->top.size());
    EXPECT_LE(r.processes->top.size(), 20u);
    EXPECT_TRUE(r.gpus.empty()); // no NVIDIA library here

    if (e2e::underWine()) {
        // Wine keeps no disk performance data and no thermal zones: the parts
        // are empty, and each is said once in the log however many steps ran.
        EXPECT_TRUE(r.disks.empty());
        EXPECT_TRUE(r.temperatures.empty());
        // Three more seconds are about three steps, so a message repeated at every step would be
        // counted more than once.
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(occurrences(service.err(), "Readings: disk counters not available"), 1u) << service.err();
        EXPECT_EQ(occurrences(service.err(), "Readings: temperatures not available"), 1u) << service.err();
    }
    EXPECT_EQ(occurrences(service.err(), "Readings: NVIDIA GPUs not read"), 1u) << service.err();

    // The history: everything held, then only what is new, then a bad query.
    // A rate needs two readings, so the first step adds nothing: the process
    // table can show while one step is held; wait (bounded) for a second.
    e2e::Response all;
    History h;
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
        all = e2e::parse(e2e::get(dir.port, "/readings/history"));
        h = History{};
        // A bad status or a body that does not decode also ends the loop, so that the assertions
        // below report it at once instead of after the full wait.
        if (all.status != 200 || !json::read(all.body, h) || h.time.size() >= 2) break;
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_EQ(all.status, 200);
    EXPECT_EQ(all.headers["Cache-Control"], "no-store");
    ASSERT_TRUE(json::read(all.body, h)) << all.body;
    EXPECT_GE(h.time.size(), 2u);
    // The numbering has no holes: the distance from first to next equals the number of steps held.
    EXPECT_EQ(h.next - h.first, h.time.size());
    ASSERT_EQ(h.cpu.size(), r.cpu.cores.size());
    // Longer than the one-second step, so at least one new step exists when the next request is
    // made.
    std::this_thread::sleep_for(1500ms);
    const e2e::Response fresh = e2e::parse(e2e::get(dir.port, "/readings/history?since=" + std::to_string(h.next)));
    History newer;
    ASSERT_TRUE(json::read(fresh.body, newer)) << fresh.body;
    // Passing `next` back as `since` continues without overlap or gap: after a next of 2, the
    // answer starts at 2 and ends at 3 or later.
    EXPECT_EQ(newer.first, h.next);
    EXPECT_GE(newer.next, h.next + 1);
    EXPECT_EQ(newer.time.size(), newer.next - newer.first);
    // A `since` that is not a number is refused as a bad request rather than read as 0.
    EXPECT_EQ(e2e::parse(e2e::get(dir.port, "/readings/history?since=soon")).status, 400);
}

TEST(Readings, AnUnusableStepIsSaidAndTheDefaultTaken) {
    e2e::WorkDir dir;
    dir.writeConfig(
        "{\"port\": " + std::to_string(dir.port) +
        ", \"update_interval_seconds\": 0, \"save_history_seconds\": 3600, \"readings_step_seconds\": 0}\n");
    e2e::Process service;
    ASSERT_TRUE(e2e::startServing(service, dir)) << service.err();
    // Looked up without waiting, so the line has to be in the log by the time startServing
    // returns.
    EXPECT_NE(service.err().find("Readings are taken every 2 s: readings_step_seconds is 0, not a whole number of "
                                 "seconds from 1 to 3600"),
              std::string::npos)
        << service.err();
    e2e::Response raw;
    // Any decoded answer with a step will do, since the step is fixed by the config at the start.
    // Had the 0 been taken over as it stands, this would run into its limit and the check for 2
    // would fail.
    const Readings r = readingsUntil(
        dir.port, [](const Readings& x) { return x.step != 0; }, 10s, raw);
    EXPECT_EQ(r.step, 2) << raw.body;
}
