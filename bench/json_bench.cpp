// Throughput of the JSON reader and writer on a history document of 100,000
// samples (about 9 MB), beside nlohmann/json parsing and dumping the same text.
// MB/s is in decimal megabytes of JSON text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json/json.hpp"

namespace {

namespace json = hostpulse::json;

// Shaped like the service's history records.
struct HistoryEntry {
    std::string Timestamp;
    double CPUHistory = 0;
    double MemoryHistory = 0;
};
constexpr auto jsonFields(const HistoryEntry*) {
    return std::tuple{json::field("timestamp", &HistoryEntry::Timestamp),
                      json::field("cpu_history", &HistoryEntry::CPUHistory),
                      json::field("memory_history", &HistoryEntry::MemoryHistory)};
}
struct HistoricalData {
    std::optional<std::vector<HistoryEntry>> HistoricalData;
};
constexpr auto jsonFields(const HistoricalData*) {
    return std::tuple{json::field("historical_data", &HistoricalData::HistoricalData)};
}

constexpr std::size_t kEntries = 100000;

// Samples as the sampler makes them: a timestamp every 5 seconds, a CPU figure
// with a long fraction (a ratio of times), a whole memory-load percentage.
HistoricalData makeHistory() {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> cpu(0, 100);
    std::uniform_int_distribution<int> memory(20, 90);
    HistoricalData h{std::vector<HistoryEntry>{}};
    h.HistoricalData->reserve(kEntries);
    for (std::size_t i = 0; i < kEntries; ++i) {
        const std::size_t t = 21 * 3600 + 5 * 60 + 3 + 5 * i;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "03/%02zu/2024 %02zu:%02zu:%02zu", 4 + t / 86400, t / 3600 % 24,
                      t / 60 % 60, t % 60);
        h.HistoricalData->push_back({stamp, cpu(random), static_cast<double>(memory(random))});
    }
    return h;
}

const HistoricalData& history() {
    static const HistoricalData h = makeHistory();
    return h;
}

const std::string& document() {
    static const std::string text = json::write(history()).value;
    return text;
}

void setThroughput(benchmark::State& state, std::size_t bytes) {
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_WriteOurs(benchmark::State& state) {
    const HistoricalData& h = history();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = json::write(h);
        bytes = text.value.size();
        benchmark::DoNotOptimize(text.value.data());
    }
    setThroughput(state, bytes);
}

void BM_WriteNlohmann(benchmark::State& state) {
    const nlohmann::json dom = nlohmann::json::parse(document());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = dom.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    setThroughput(state, bytes);
}

// Into a fresh record, as /save_historical_data decodes a body.
void BM_ReadOursFresh(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        HistoricalData h;
        auto s = json::read(text, h);
        if (!s) state.SkipWithError(s.message().c_str());
        benchmark::DoNotOptimize(h.HistoricalData->data());
    }
    setThroughput(state, text.size());
}

// Onto a store that already holds the entries, as /history loads the file.
void BM_ReadOursOntoStore(benchmark::State& state) {
    const std::string& text = document();
    HistoricalData h = history();
    for (auto _ : state) {
        auto s = json::read(text, h);
        if (!s) state.SkipWithError(s.message().c_str());
        benchmark::DoNotOptimize(h.HistoricalData->data());
    }
    setThroughput(state, text.size());
}

void BM_ReadNlohmann(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        nlohmann::json dom = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(dom.size());
    }
    setThroughput(state, text.size());
}

BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOursFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOursOntoStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNlohmann)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
