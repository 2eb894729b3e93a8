// The store of readings in the running service: a value read back after a
// restart, kill -9 while it writes, and a full disk.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/recent_points.hpp"
#include "archive/sqlite.hpp"
#include "archive/store.hpp"
#include "e2e/harness.hpp"

using namespace std::chrono_literals;
namespace archive = hostpulse::archive;
namespace sql = hostpulse::archive::sql;

namespace {

std::int64_t unixNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The config with the chosen port, flushes every second, and `extra` keys.
void writeStoreConfig(const e2e::WorkDir& dir, const std::string& extra = "") {
    dir.writeConfig("{\"port\": " + std::to_string(dir.port) +
                    ", \"update_interval_seconds\": 5, \"save_history_seconds\": 60, \"store_flush_seconds\": 1" +
                    extra + "}\n");
}

struct Row {
    std::int64_t time = 0;
    std::optional<double> value;
};

// The rows of a CSV answer of one series.
std::vector<Row> csvRows(const std::string& body) {
    std::vector<Row> rows;
    std::istringstream in(body);
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        Row r;
        r.time = std::stoll(line.substr(0, comma));
        if (comma + 1 < line.size()) r.value = std::stod(line.substr(comma + 1));
        rows.push_back(r);
    }
    return rows;
}

std::vector<Row> memoryRows(int port, std::int64_t from) {
    const auto r = e2e::parse(e2e::get(port, "/readings/range?series=memory.used_bytes&format=csv&from=" +
                                                 std::to_string(from) + "&to=" + std::to_string(unixNow() + 2)));
    // 400 "no series named …" until the first step is taken.
    if (r.status != 200) return {};
    return csvRows(r.body);
}

// Waits (bounded) until a value newer than `after` is there; its time.
std::optional<std::int64_t> awaitValue(int port, std::int64_t from, std::int64_t after) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const Row& r : memoryRows(port, from)) {
            if (r.value && r.time > after) return r.time;
        }
        std::this_thread::sleep_for(500ms);
    }
    return std::nullopt;
}

struct FileState {
    std::string integrity;
    std::int64_t stepPoints = 0;
    std::int64_t newest = 0; // the newest step point's time
};

// What the file holds of the step tier as the next start reads it: each
// block's row, continued by the recent points written since the row was.
FileState inspect(const std::string& path) {
    FileState s;
    auto opened = sql::open(path, sql::OpenMode::ReadWriteCreate);
    EXPECT_TRUE(opened.status) << opened.status.message();
    if (!opened.status) return s;
    auto check = sql::prepare(opened.db, "PRAGMA integrity_check");
    if (check && check.value().step().isOk()) s.integrity = check.value().columnText(0);
    struct Held {
        std::int64_t step = 0, points = 0;
    };
    auto next = [](sql::Statement& st) {
        auto row = st.step();
        return row && row.value();
    };
    std::map<std::pair<std::int64_t, std::int64_t>, Held> blocks; // (series, start)
    auto rows = sql::prepare(opened.db, "SELECT series, start, step, count FROM blocks WHERE tier = 0");
    EXPECT_TRUE(rows) << rows.message();
    while (rows && next(rows.value())) {
        auto& r = rows.value();
        blocks[{r.columnInt(0), r.columnInt(1)}] = {r.columnInt(2), r.columnInt(3)};
    }
    auto recent = sql::prepare(opened.db, "SELECT data FROM recent_points ORDER BY seq");
    while (recent && next(recent.value())) {
        std::vector<archive::RecentEntry> entries;
        EXPECT_TRUE(archive::decodeRecent(recent.value().columnBlob(0), entries));
        for (const auto& e : entries) {
            if (e.tier != archive::kStepTier) continue;
            Held& h = blocks[{e.series, e.start}];
            h.step = e.step;
            h.points = std::max(h.points, static_cast<std::int64_t>(e.first + e.values.size()));
        }
    }
    for (const auto& [key, h] : blocks) {
        s.stepPoints += h.points;
        if (h.points > 0) s.newest = std::max(s.newest, key.second + (h.points - 1) * h.step);
    }
    return s;
}

TEST(Store, AValueReadsBackThroughTheRouteAfterARestartWithTheGapBetween) {
    e2e::WorkDir dir;
    writeStoreConfig(dir);
    const std::int64_t from = unixNow() - 5;
    std::int64_t before = 0;
    {
        e2e::Process p;
        ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();
        const auto first = awaitValue(dir.port, from, 0);
        ASSERT_TRUE(first) << p.err();
        before = *first;
        // A clean stop writes what memory holds. Under Wine the process is ended
        // as by a kill, so only what a flush wrote survives: wait (bounded) until
        // the file holds the value (the route also answers points still in memory).
        if (e2e::underWine()) {
            const std::string path = (dir.root / "work" / "readings.db").string();
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (inspect(path).newest < before && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(200ms);
            }
            p.kill();
        } else {
            ASSERT_EQ(::kill(p.pid, SIGTERM), 0);
        }
        ASSERT_TRUE(p.wait(e2e::startLimit()).has_value());
    }
    std::this_thread::sleep_for(5s); // the service is down: a gap
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();
    const std::int64_t restarted = unixNow();
    ASSERT_TRUE(awaitValue(dir.port, from, restarted)) << p.err();
    const auto rows = memoryRows(dir.port, from);
    bool kept = false, gap = false;
    for (const Row& r : rows) {
        if (r.time == before) kept = r.value.has_value();
        if (r.time > before && r.time < restarted && !r.value) gap = true;
    }
    EXPECT_TRUE(kept) << "the value of " << before << " is gone";
    EXPECT_TRUE(gap) << "the time the service was down is not a gap";
    EXPECT_EQ(p.err(), "") << "a store that opened well says nothing";
}

TEST(Store, KilledAtTwentyRandomMomentsTheFileStaysWholeAndLacksAtMostTheLastMinute) {
    e2e::WorkDir dir;
    writeStoreConfig(dir);
    const std::string path = (dir.root / "work" / "readings.db").string();
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> wait(200, 3000);
    std::int64_t points = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        e2e::Process p;
        ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();
        std::this_thread::sleep_for(std::chrono::milliseconds(wait(random)));
        const std::int64_t killedAt = unixNow();
        p.kill();
        const FileState s = inspect(path);
        EXPECT_EQ(s.integrity, "ok");
        // Nothing written before is lost, and what is lacking is at most the last minute.
        EXPECT_GE(s.stepPoints, points);
        points = s.stepPoints;
        // A run killed before its first flush wrote nothing, which is within its
        // minute; once the file holds points, the newest is of the last minute
        // (the rounds are seconds long).
        if (s.stepPoints > 0) {
            EXPECT_GE(s.newest, killedAt - 60);
        }
        EXPECT_EQ(p.err().find("moved to"), std::string::npos) << p.err();
    }
    EXPECT_GT(points, 0);
}

// A size-limited tmpfs, unmounted at the end.
struct SmallDisk {
    std::string dir;
    bool mounted = false;
    std::string reason;

    SmallDisk(const std::string& where, const char* size) : dir(where) {
        std::filesystem::create_directories(dir);
        const std::string command = std::string("mount -t tmpfs -o size=") + size + " tmpfs '" + dir + "' 2>&1";
        std::FILE* out = ::popen(command.c_str(), "r");
        char buffer[256];
        while (out && std::fgets(buffer, sizeof buffer, out)) reason += buffer;
        mounted = out && ::pclose(out) == 0;
        if (reason.empty()) reason = "mount refused";
    }
    ~SmallDisk() {
        if (mounted) (void)std::system(("umount -l '" + dir + "'").c_str());
    }
};

// Fills what is left of the disk; false when nothing could be written.
bool fill(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    const std::string chunk(4096, 'x');
    std::size_t written = 0;
    while (out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
        out.flush();
        if (!out) break;
        written += chunk.size();
    }
    return written > 0;
}

TEST(Store, AFullDiskIsToldOnceTheServiceKeepsAnsweringAndWritingResumes) {
    e2e::WorkDir dir;
    const SmallDisk disk((dir.root / "small").string(), "1m");
    if (!disk.mounted) GTEST_SKIP() << "no small file system to fill: " << disk.reason;
    const std::string place = e2e::underWine() ? "Z:" + disk.dir : disk.dir;
    writeStoreConfig(dir, ", \"store_path\": \"" + place + "/readings.db\"");
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();
    ASSERT_TRUE(awaitValue(dir.port, unixNow() - 5, 0)) << p.err();
    std::this_thread::sleep_for(2s); // flushed at least once

    ASSERT_TRUE(fill(disk.dir + "/filler"));
    ASSERT_TRUE(p.waitForLog("cannot be written", 30s)) << p.err();
    const std::int64_t fullSince = unixNow();
    // Still answering, with the readings taken while the disk was full.
    ASSERT_TRUE(awaitValue(dir.port, fullSince - 5, fullSince + 2)) << p.err();
    EXPECT_EQ(e2e::parse(e2e::get(dir.port, "/readings")).status, 200);

    std::filesystem::remove(disk.dir + "/filler");
    ASSERT_TRUE(p.waitForLog("written again", 30s)) << p.err();
    const std::string log = p.err();
    std::size_t told = 0;
    for (auto at = log.find("cannot be written"); at != std::string::npos; at = log.find("cannot be written", at + 1))
        ++told;
    EXPECT_EQ(told, 1U) << log;
}

} // namespace
