#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json/json.hpp"
#include "e2e/harness.hpp"
#include "history/history_data.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : fallback;
}

std::string windowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

// A rocm-smi that never answers, first on the service's search path, with the
// powershell stand-in still found.
e2e::StartOptions withHangingRocmSmi(const e2e::WorkDir& dir) {
    e2e::StartOptions options;
    if (e2e::underWine()) {
        const std::string fakebin = envOr("HOSTPULSE_FAKEBIN", "");
        options.extraEnv["WINEPATH"] = windowsPath(fakebin + "-hanging") + ";" + windowsPath(fakebin);
    } else {
        const auto hanging = dir.root / "hanging";
        std::filesystem::create_directories(hanging);
        {
            std::ofstream script(hanging / "rocm-smi");
            script << "#!/bin/sh\nexec sleep 60\n";
        }
        std::filesystem::permissions(hanging / "rocm-smi", std::filesystem::perms::owner_all);
        options.extraEnv["PATH"] = hanging.string() + ":" + (dir.root / "bin").string() + ":" + envOr("PATH", "");
    }
    return options;
}

// "MM/DD/YYYY HH:MM:SS" -> seconds within the day.
int secondOfDay(const std::string& stamp) {
    return std::stoi(stamp.substr(11, 2)) * 3600 + std::stoi(stamp.substr(14, 2)) * 60 + std::stoi(stamp.substr(17, 2));
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

} // namespace

// Graphics collections that hang until their time limit, more of them than
// may run at once, must not hold up the history: the sampler keeps its period
// and /history answers at once, while every /system_info request still gets
// its answer once a collection slot is free.
TEST(Stall, AHangingGraphicsToolNeverHoldsUpTheHistory) {
    e2e::WorkDir dir;
    dir.writeConfig(0, 1);
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir, withHangingRocmSmi(dir))) << p.err();

    // Twice as many requests as collections may run at once: the later ones
    // wait for a slot, and every collection runs into rocm-smi's time limit.
    constexpr int kRequests = 8;
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < kRequests; ++i) {
        clients.emplace_back([&] {
            e2e::Response r = e2e::parse(
                e2e::exchange(dir.port, "GET /system_info HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 90s));
            if (r.status == 200 && r.body.find("\"gpu_info\":") != std::string::npos) ++answered;
        });
    }

    // While the collections hang, the history goes on: every /history answer
    // comes at once (a stalled one would take the collection's 10 s).
    const auto start = Clock::now();
    Clock::duration slowest{};
    int historyAnswers = 0;
    while (Clock::now() - start < 12s) {
        const auto asked = Clock::now();
        e2e::Response r = e2e::parse(e2e::get(dir.port, "/history"));
        slowest = std::max(slowest, Clock::now() - asked);
        if (r.status == 200) ++historyAnswers;
        std::this_thread::sleep_for(250ms);
    }
    for (auto& c : clients) c.join();

    EXPECT_EQ(answered.load(), kRequests) << p.err();
    EXPECT_GE(historyAnswers, 30);
    // The bound tells a stall (seconds: the collection's limit) from load on a
    // shared machine; the benchmark and README give the measured figures.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count(), 2000);
    std::cout << "[ figures  ] slowest /history answer during the stall: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms\n";

    // Every period of the stall has its sample, each within a second of its
    // time: consecutive samples are one second apart, two at most. A save in
    // progress shows the file cut to nothing for a moment: read again then.
    std::optional<std::string> text;
    hostpulse::history::HistoricalData data;
    bool decoded = false;
    for (int attempt = 0; attempt < 20 && !decoded; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(50ms);
        text = dir.readFile("json/historical_data.json");
        data = {};
        decoded = text && hostpulse::json::read(*text, data).isOk();
    }
    ASSERT_TRUE(text.has_value());
    ASSERT_TRUE(decoded) << *text;
    ASSERT_TRUE(data.Entries.has_value());
    const auto& entries = *data.Entries;
    ASSERT_GE(entries.size(), 12u) << "samples lost during the stall";
    int widest = 0;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const int gap = (secondOfDay(entries[i].Timestamp) - secondOfDay(entries[i - 1].Timestamp) + 86400) % 86400;
        widest = std::max(widest, gap);
    }
    EXPECT_LE(widest, 2) << *text;
    std::cout << "[ figures  ] " << entries.size() << " samples, widest gap " << widest << " s\n";

    // Each collection reported the tool's failure as it always does.
    EXPECT_GE(count(p.err(), "Failed to get AMD GPU info: Failed to run rocm-smi: "),
              static_cast<std::size_t>(kRequests))
        << p.err();
}
