// /metrics against its real peers: promtool checks the live answer, and a
// Prometheus of our own scrapes the running service on loopback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.hpp"

using namespace std::chrono_literals;

namespace {

// Scrapes /metrics on a fresh connection until `text` shows up (bounded);
// the last answer.
e2e::Response scrapeUntil(int port, const std::string& text, std::chrono::milliseconds limit) {
    e2e::Response r;
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        r = e2e::parse(e2e::exchange(port, "GET /metrics HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 30s));
        if (r.body.find(text) != std::string::npos) break;
        std::this_thread::sleep_for(200ms);
    }
    return r;
}

std::string urlEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The first sample value of an instant query's answer, if it has one.
std::optional<double> queryValue(int port, const std::string& promql) {
    const e2e::Response r = e2e::parse(e2e::exchange(
        port, "GET /api/v1/query?query=" + urlEncode(promql) + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
        10s));
    std::smatch m;
    if (r.status != 200 || !std::regex_search(r.body, m, std::regex(R"re("value":\[[0-9.e+]+,"([^"]+)"\])re"))) {
        return std::nullopt;
    }
    return std::stod(m[1]);
}

// Asks until the query has a value that `accept` takes (bounded); the last value.
template <class Accept>
std::optional<double> queryUntil(int port, const std::string& promql, Accept accept, std::chrono::milliseconds limit) {
    std::optional<double> v;
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        v = queryValue(port, promql);
        if (v && accept(*v)) break;
        std::this_thread::sleep_for(500ms);
    }
    return v;
}

} // namespace

TEST(Metrics, PromtoolFindsTheLiveAnswerClean) {
    e2e::WorkDir dir;
    e2e::Process service;
    ASSERT_TRUE(e2e::startServing(service, dir)) << service.err();
    // The answer once the graphics collection has run, so its families are checked too.
    e2e::Response r = scrapeUntil(dir.port, "hostpulse_gpu_collection_timestamp_seconds", 60s);
    ASSERT_EQ(r.status, 200);
    // And once a scrape has had the process table read for the count: every
    // family of the wider readings is checked too.
    r = scrapeUntil(dir.port, "\nhostpulse_processes ", 30s);
    ASSERT_EQ(r.status, 200);
    for (const char* family : {"\nhostpulse_processes ", "\nhostpulse_cpu_core_seconds_total{cpu=\"0\",mode=\"idle\"} ",
                               "\nhostpulse_network_receive_bytes_total{device=",
                               "\nhostpulse_volume_size_bytes{volume=", "\nhostpulse_boot_time_seconds "}) {
        EXPECT_NE(r.body.find(family), std::string::npos) << family << "\n" << r.body;
    }
    // Counters are the system's integer units divided once: a tick is 1/100 s
    // on Linux, 100 ns on Windows, and no more digits than that show.
    std::smatch user;
    ASSERT_TRUE(
        std::regex_search(r.body, user, std::regex(R"re(\nhostpulse_cpu_seconds_total\{mode="user"\} ([0-9.]+)\n)re")));
    const std::string value = user[1];
    const std::size_t decimals = value.find('.') == std::string::npos ? 0 : value.size() - value.find('.') - 1;
    EXPECT_LE(decimals, e2e::underWine() ? 7u : 2u) << value;
    EXPECT_EQ(r.headers.at("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    ASSERT_NE(r.body.find("hostpulse_gpu_collection_timestamp_seconds"), std::string::npos) << r.body;
    if (e2e::underWine()) {
        // Wine's one video controller, through WMI.
        EXPECT_NE(r.body.find("hostpulse_gpu_info{gpu=\"gpu0\",name=\"VideoController1\",uuid=\"\","
                              "driver_version=\"30.0.14023.3004\"} 1\n"),
                  std::string::npos)
            << r.body;
        EXPECT_NE(r.body.find("\nprocess_open_handles "), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("os=\"windows\""), std::string::npos) << r.body;
    } else {
        EXPECT_NE(r.body.find("\nprocess_open_fds "), std::string::npos) << r.body;
    }

    const e2e::fs::path answer = dir.root / "metrics.txt";
    std::ofstream(answer, std::ios::binary) << r.body;
    e2e::Process promtool;
    e2e::startProgram(promtool, {"promtool", "check", "metrics"}, dir.root, "promtool", answer);
    const auto status = promtool.wait(60s);
    ASSERT_TRUE(status.has_value()) << "promtool did not finish";
    EXPECT_EQ(*status, 0) << promtool.out() << promtool.err() << "\n" << r.body;
    // Clean means silent: no lint remarks either.
    EXPECT_EQ(promtool.out() + promtool.err(), "");

    // And a broken exposition is caught, so the check above could fail.
    const e2e::fs::path broken = dir.root / "broken.txt";
    std::ofstream(broken, std::ios::binary) << "# TYPE x counter\nx{a=\"unterminated} 1\n";
    e2e::Process check;
    e2e::startProgram(check, {"promtool", "check", "metrics"}, dir.root, "promtool-broken", broken);
    const auto brokenStatus = check.wait(60s);
    ASSERT_TRUE(brokenStatus.has_value());
    EXPECT_NE(*brokenStatus, 0);
}

TEST(Metrics, ARealPrometheusScrapesTheService) {
    e2e::WorkDir dir;
    e2e::Process service;
    ASSERT_TRUE(e2e::startServing(service, dir)) << service.err();

    const int promPort = e2e::freePort();
    const e2e::fs::path promDir = dir.root / "prometheus";
    e2e::fs::create_directories(promDir / "data");
    std::ofstream(promDir / "prometheus.yml") << "global:\n"
                                                 "  scrape_interval: 1s\n"
                                                 "  evaluation_interval: 1s\n"
                                                 "scrape_configs:\n"
                                                 "  - job_name: hostpulse\n"
                                                 "    static_configs:\n"
                                                 "      - targets: ['127.0.0.1:"
                                              << dir.port << "']\n";
    e2e::Process prometheus;
    e2e::startProgram(prometheus,
                      {"prometheus", "--config.file=" + (promDir / "prometheus.yml").string(),
                       "--storage.tsdb.path=" + (promDir / "data").string(),
                       "--web.listen-address=127.0.0.1:" + std::to_string(promPort)},
                      promDir, "prometheus");

    const auto up = queryUntil(
        promPort, "up{job=\"hostpulse\"} == 1", [](double v) { return v == 1; }, 90s);
    ASSERT_TRUE(up.has_value() && *up == 1) << prometheus.err().substr(0, 4000);
    const auto cpu = queryUntil(
        promPort, "hostpulse_cpu_seconds_total{mode=\"idle\"}", [](double v) { return v > 0; }, 30s);
    EXPECT_TRUE(cpu.has_value());

    // Memory as /system_info reports it, there in units of 2^30 bytes.
    const e2e::Response info = e2e::parse(e2e::get(dir.port, "/system_info"));
    std::smatch total;
    ASSERT_TRUE(std::regex_search(info.body, total, std::regex(R"re("total_memory":([0-9.e+]+))re"))) << info.body;
    const auto memory = queryUntil(
        promPort, "hostpulse_memory_total_bytes", [](double v) { return v > 0; }, 30s);
    ASSERT_TRUE(memory.has_value());
    EXPECT_NEAR(*memory, std::stod(total[1]) * 1073741824.0, 1024.0);

    // The CPU counters of all modes grow together by one second per second per processor.
    const auto processors = queryUntil(
        promPort, "hostpulse_cpu_logical_processors", [](double v) { return v >= 1; }, 30s);
    ASSERT_TRUE(processors.has_value());
    // rate() over a window that holds only a first sample or two extrapolates
    // short: wait until the window is full of the 1 s scrapes.
    const auto samples = queryUntil(
        promPort, "count_over_time(hostpulse_cpu_seconds_total{mode=\"user\"}[5s])", [](double v) { return v >= 4; },
        30s);
    ASSERT_TRUE(samples.has_value() && *samples >= 4);
    // Each rate is off by the jitter of the scrapes' timing on a busy machine;
    // the median of a few is steady.
    std::vector<double> perSecond;
    for (int i = 0; i < 5; ++i) {
        if (i > 0) std::this_thread::sleep_for(1s);
        if (auto v = queryValue(promPort, "sum(rate(hostpulse_cpu_seconds_total[5s]))")) perSecond.push_back(*v);
    }
    ASSERT_GE(perSecond.size(), 3u);
    std::sort(perSecond.begin(), perSecond.end());
    const double median = perSecond[perSecond.size() / 2];
    EXPECT_NEAR(median, *processors, 0.35 * *processors) << "processors " << *processors;

    // One per-core series per logical processor and mode.
    const auto cores = queryUntil(
        promPort, "count(hostpulse_cpu_core_seconds_total{mode=\"idle\"})", [](double v) { return v >= 1; }, 30s);
    ASSERT_TRUE(cores.has_value());
    EXPECT_EQ(*cores, *processors);

    prometheus.kill();
}
