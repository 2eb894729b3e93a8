#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "base/json/json.hpp"
#include "e2e/harness.hpp"
#include "history/history_data.hpp"

using namespace std::chrono_literals;
using hostpulse::history::HistoricalData;

namespace {

// Polls the history file until it holds at least `count` entries.
std::optional<HistoricalData> waitForEntries(const e2e::WorkDir& dir, std::size_t count, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto text = dir.readFile("json/historical_data.json"); text && !text->empty()) {
            HistoricalData data;
            if (hostpulse::json::read(*text, data).isOk() && data.Entries && data.Entries->size() >= count) return data;
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

} // namespace

TEST(History, TheOldFileGoesAtStartAndSamplesArriveEachPeriod) {
    e2e::WorkDir dir;
    dir.writeConfig(0, 1);
    dir.writeFile("json/historical_data.json", "{\"historical_data\":[{\"timestamp\":\"old run\"}]}\n");
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();

    auto data = waitForEntries(dir, 2, 20s);
    ASSERT_TRUE(data.has_value()) << p.err();
    const std::regex stamp(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)");
    for (const auto& e : *data->Entries) {
        EXPECT_TRUE(std::regex_match(e.Timestamp, stamp)) << e.Timestamp;
        EXPECT_GE(e.CPUHistory, 0);
        EXPECT_LE(e.CPUHistory, 100);
        EXPECT_GE(e.MemoryHistory, 0);
        EXPECT_LE(e.MemoryHistory, 100);
    }

    e2e::Response r = e2e::parse(e2e::get(dir.port, "/history"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["Content-Type"], "application/json");
    EXPECT_EQ(r.body.find("old run"), std::string::npos);
    EXPECT_EQ(r.body.back(), '\n');

    // A client empties the history; the next sample starts the new list.
    const std::string clear = "{\"historical_data\":[]}";
    e2e::Response saved = e2e::parse(e2e::exchange(
        dir.port, "POST /save_historical_data HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(clear.size()) + "\r\n\r\n" + clear));
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(saved.body, "");
    auto after = waitForEntries(dir, 1, 10s);
    ASSERT_TRUE(after.has_value());
    EXPECT_LE(after->Entries->size(), 2u);
    EXPECT_EQ(p.err().find("Failed to save historical data"), std::string::npos) << p.err();
}

TEST(History, BeforeTheFirstSampleHistoryAnswers500) {
    e2e::WorkDir dir;
    dir.writeConfig(0, 3600);
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();
    e2e::Response r = e2e::parse(e2e::get(dir.port, "/history"));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "Failed to load historical data from file\n");
}

TEST(History, APeriodThatIsNotPositiveLeavesSamplingOffAndTheServiceUp) {
    e2e::WorkDir dir;
    dir.writeConfig(0, 0);
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();
    EXPECT_TRUE(p.waitForLog("History sampling is off: save_history_seconds is 0, not a positive number of seconds\n", 5s))
        << p.err();
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(dir.readFile("json/historical_data.json").has_value());
    EXPECT_EQ(e2e::parse(e2e::get(dir.port, "/")).status, 200);
}

TEST(History, WhileItsDirectoryIsGoneEachPeriodLogsOneLineAndNoEntryIsLost) {
    e2e::WorkDir dir;
    dir.writeConfig(0, 1);
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();
    auto before = waitForEntries(dir, 1, 20s);
    ASSERT_TRUE(before.has_value()) << p.err();

    std::filesystem::remove_all(dir.root / "work" / "json");
    const std::string line = "Failed to save historical data: ";
    auto failures = [&] {
        std::size_t n = 0;
        const std::string log = p.err();
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (failures() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    ASSERT_GE(failures(), 2u) << p.err();

    // Back again: the next save writes every entry, those of the failed periods too.
    dir.writeConfig(0, 1);
    const std::size_t failed = failures();
    auto after = waitForEntries(dir, before->Entries->size() + failed + 1, 20s);
    ASSERT_TRUE(after.has_value()) << p.err();
    for (std::size_t i = 0; i < before->Entries->size(); ++i) {
        EXPECT_EQ((*after->Entries)[i].Timestamp, (*before->Entries)[i].Timestamp) << i;
    }
    // One line per period: no more lines than the periods that passed.
    std::this_thread::sleep_for(1500ms);
    EXPECT_LE(failures(), after->Entries->size() - before->Entries->size()) << p.err();
}
