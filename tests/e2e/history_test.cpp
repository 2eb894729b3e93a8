/*
 * Starts the service as a separate process in a scratch work directory and checks its history from
 * two sides: the JSON file it saves and its answers over HTTP. The config has to be written before
 * the process starts, because it sets the sampling period and the optional bound. Samples arrive
 * on the service's own clock, so the tests poll the file through waitForEntries with a time limit
 * and then compare what was saved with the answers, the log or an earlier reading of the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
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
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // A missing file, an empty one and one that does not decode all count as "not yet": the
        // poll can meet the file before the first save or in the middle of one.
        if (auto text = dir.readFile("json/historical_data.json"); text && !text->empty()) {
            HistoricalData data;
            // Entries is optional, so it is tested before its size is read. The caller gets the
            // whole list, which may be longer than `count`.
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
    // Has to be in place before the start. Its timestamp is deliberately not a date, so a leftover
    // entry would also fail the pattern check below.
    dir.writeFile("json/historical_data.json", "{\"historical_data\":[{\"timestamp\":\"old run\"}]}\n");
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();

    // The seeded file holds one entry, so waiting for two cannot be satisfied by the old file
    // alone.
    auto data = waitForEntries(dir, 2, 20s);
    ASSERT_TRUE(data.has_value()) << p.err();
    // regex_match has to cover the whole string: "01/31/2025 10:20:30" passes, while "old run" or
    // a stamp with trailing text does not.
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
    // The emptied list cannot satisfy a wait for one entry. A second sample may land before the
    // file is read, hence the limit of two below.
    auto after = waitForEntries(dir, 1, 10s);
    ASSERT_TRUE(after.has_value());
    EXPECT_LE(after->Entries->size(), 2u);
    EXPECT_EQ(p.err().find("Failed to save historical data"), std::string::npos) << p.err();
}

TEST(History, BeforeTheFirstSampleHistoryAnswers500) {
    e2e::WorkDir dir;
    // With an hour between samples none falls due while the test runs, and no file is seeded, so
    // the request finds no history to load.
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
    EXPECT_TRUE(
        p.waitForLog("History sampling is off: save_history_seconds is 0, not a positive number of seconds\n", 5s))
        << p.err();
    // Absence only means something after a wait: 1.5 s is longer than the one-second period the
    // other tests use, so a sampler running at that pace would have written its file by now.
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
    // Counts the failure lines logged so far. The log is copied once per call, so the positions
    // stay valid while the service keeps writing.
    auto failures = [&] {
        std::size_t n = 0;
        const std::string log = p.err();
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (failures() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    // Two failures, not one, show that the sampler carries on after a failed save and tries again
    // in the next period.
    ASSERT_GE(failures(), 2u) << p.err();

    // Back again: the next save writes every entry, those of the failed periods too.
    dir.writeConfig(0, 1);
    const std::size_t failed = failures();
    // With 1 entry before and 2 failed periods this waits for 4: the old entry, the two that could
    // not be saved, and the one whose save succeeded.
    auto after = waitForEntries(dir, before->Entries->size() + failed + 1, 20s);
    ASSERT_TRUE(after.has_value()) << p.err();
    // Compared index by index: the earlier entries must still be at the front, in the same order.
    for (std::size_t i = 0; i < before->Entries->size(); ++i) {
        EXPECT_EQ((*after->Entries)[i].Timestamp, (*before->Entries)[i].Timestamp) << i;
    }
    // One line per period: no more lines than the periods that passed.
    std::this_thread::sleep_for(1500ms);
    // The growth of the list stands for the periods passed: from 1 entry to 4 is three periods, so
    // at most three failure lines.
    EXPECT_LE(failures(), after->Entries->size() - before->Entries->size()) << p.err();
}

TEST(History, SinceAnswersOnlyWhatIsNewOnTheWire) {
    e2e::WorkDir dir;
    dir.writeConfig(0, 1);
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();
    // The pattern for the first answer needs at least one entry in the list, so a sample has to
    // exist before asking.
    ASSERT_TRUE(waitForEntries(dir, 1, 20s).has_value()) << p.err();

    const std::string first = e2e::exchange(dir.port,
                                            "GET /history/since HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    e2e::Response r = e2e::parse(first);
    ASSERT_EQ(r.status, 200) << first;
    EXPECT_EQ(r.headers["Content-Type"], "application/json");
    // Without a generation in the query the answer starts over: reset is true and the list begins
    // at 0. The line break inside the raw string is part of the pattern and matches the newline
    // that ends the body.
    const std::regex whole(
        R"re(\{"generation":"([0-9a-f]+-[0-9]+)","first":0,"next":([0-9]+),"reset":true,"historical_data":\[\{"timestamp":.*\]\}
)re");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.body, m, whole)) << r.body;
    // Copied into strings because `m` only points into r.body and is filled again by the second
    // match.
    const std::string generation = m[1];
    const std::string next = m[2];

    // Asked again at once (well within the period, most times): nothing new,
    // in a small answer; else exactly the samples that came since.
    const std::string again = e2e::exchange(dir.port, "GET /history/since?generation=" + generation + "&next=" + next +
                                                          " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    e2e::Response a = e2e::parse(again);
    ASSERT_EQ(a.status, 200) << again;
    // The generation can be pasted in unescaped: the first pattern allowed only hex digits and a
    // dash, which have no special meaning here.
    const std::regex incremental(
        "\\{\"generation\":\"" + generation +
        "\",\"first\":0,\"next\":([0-9]+),\"reset\":false,\"historical_data\":\\[(.*)\\]\\}\n");
    ASSERT_TRUE(std::regex_match(a.body, m, incremental)) << a.body;
    const long added = std::stol(m[1].str()) - std::stol(next);
    EXPECT_GE(added, 0);
    const std::string list = m[2];
    // Each entry is one flat object, so opening braces count entries: if next went from 3 to 4,
    // exactly one brace is expected.
    EXPECT_EQ(static_cast<long>(std::count(list.begin(), list.end(), '{')), added) << a.body;
    if (added == 0) {
        EXPECT_LE(a.body.size(), 200u);
        EXPECT_EQ(again.find("Transfer-Encoding"), std::string::npos) << again;
    }

    // /history answers as before.
    EXPECT_EQ(e2e::parse(e2e::get(dir.port, "/history")).body.rfind("{\"historical_data\":[{\"timestamp\":", 0), 0u);
}

TEST(History, TheOptionalBoundKeepsTheNewestSamples) {
    e2e::WorkDir dir;
    dir.writeConfig("{\"port\": " + std::to_string(dir.port) +
                    ", \"update_interval_seconds\": 0, \"save_history_seconds\": 1, \"history_max_samples\": 2}\n");
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();
    // A bound of 2 trims at every third sample: never more than 2 after a save.
    auto before = waitForEntries(dir, 2, 20s);
    ASSERT_TRUE(before.has_value()) << p.err();
    const std::string newest = before->Entries->back().Timestamp;
    std::optional<HistoricalData> later;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        later = waitForEntries(dir, 1, 5s);
        // The newest entry becomes the oldest once one more sample is in: A, B turns into B, C.
        // The front changes about once a second, so a poll every 200 ms is quick enough to see B
        // there before it is dropped too.
        if (later && later->Entries->front().Timestamp == newest) break;
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->Entries->front().Timestamp, newest) << "the oldest went, the newer one stayed";
    EXPECT_LE(later->Entries->size(), 2u);
    EXPECT_EQ(p.err().find("not bounded"), std::string::npos) << p.err();
}

TEST(History, ABoundThatIsNotACountIsLoggedAndSamplingGoesOn) {
    e2e::WorkDir dir;
    dir.writeConfig("{\"port\": " + std::to_string(dir.port) +
                    ", \"update_interval_seconds\": 0, \"save_history_seconds\": 1, \"history_max_samples\": -3}\n");
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();
    EXPECT_TRUE(p.waitForLog("The history is not bounded: history_max_samples is -3, not a number of samples\n", 5s))
        << p.err();
    // Entries keep coming although the bound was refused, so the bad setting costs only the limit,
    // not the sampling.
    EXPECT_TRUE(waitForEntries(dir, 3, 20s).has_value()) << p.err();
}
