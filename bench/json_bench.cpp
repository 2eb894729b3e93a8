// Throughput of the JSON reader and writer on the service's history document of
// 100,000 samples (about 9 MB), beside nlohmann/json going between the same text
// and the same records.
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

#include "base/json/json.hpp"
#include "history/history_data.hpp"

namespace {

namespace json = hostpulse::json;
using hostpulse::history::HistoricalData;
using hostpulse::history::HistoryEntry;

} // namespace

// nlohmann/json's conversions for the same records, so both libraries go from
// text to records and back.
namespace hostpulse::history {
void to_json(nlohmann::json& j, const HistoryEntry& e) {
    j = nlohmann::json{{"timestamp", e.Timestamp}, {"cpu_history", e.CPUHistory}, {"memory_history", e.MemoryHistory}};
}
void from_json(const nlohmann::json& j, HistoryEntry& e) {
    j.at("timestamp").get_to(e.Timestamp);
    j.at("cpu_history").get_to(e.CPUHistory);
    j.at("memory_history").get_to(e.MemoryHistory);
}
void to_json(nlohmann::json& j, const HistoricalData& h) {
    j = nlohmann::json::object();
    if (h.Entries) j["historical_data"] = *h.Entries;
    else j["historical_data"] = nullptr;
}
void from_json(const nlohmann::json& j, HistoricalData& h) {
    const auto& list = j.at("historical_data");
    if (list.is_null()) h.Entries.reset();
    else h.Entries = list.get<std::vector<HistoryEntry>>();
}
} // namespace hostpulse::history

namespace {

constexpr std::size_t kEntries = 100000;

// Samples as the sampler makes them: a timestamp every 5 seconds, a CPU figure
// with a long fraction (a ratio of times), a whole memory-load percentage.
HistoricalData makeHistory() {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> cpu(0, 100);
    std::uniform_int_distribution<int> memory(20, 90);
    HistoricalData h{std::vector<HistoryEntry>{}};
    h.Entries->reserve(kEntries);
    for (std::size_t i = 0; i < kEntries; ++i) {
        const std::size_t t = 21 * 3600 + 5 * 60 + 3 + 5 * i;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "03/%02zu/2024 %02zu:%02zu:%02zu", 4 + t / 86400, t / 3600 % 24, t / 60 % 60,
                      t % 60);
        h.Entries->push_back({stamp, cpu(random), static_cast<double>(memory(random))});
    }
    return h;
}

const HistoricalData& history() {
    static const HistoricalData h = makeHistory();
    return h;
}

const std::string& document() {
    static const std::string text = json::write(history()).value();
    return text;
}

void setThroughput(benchmark::State& state, std::size_t bytes) {
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_WriteOurs(benchmark::State& state) {
    const HistoricalData& h = history();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = json::write(h);
        bytes = text.value().size();
        benchmark::DoNotOptimize(text.value().data());
    }
    setThroughput(state, bytes);
}

// From the records: build the document, then its text.
void BM_WriteNlohmann(benchmark::State& state) {
    const HistoricalData& h = history();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const nlohmann::json dom = h;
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
        benchmark::DoNotOptimize(h.Entries->data());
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
        benchmark::DoNotOptimize(h.Entries->data());
    }
    setThroughput(state, text.size());
}

// Onto the records: parse into its document, then convert.
void BM_ReadNlohmann(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        HistoricalData h;
        nlohmann::json::parse(text).get_to(h);
        benchmark::DoNotOptimize(h.Entries->data());
    }
    setThroughput(state, text.size());
}

// Its document alone, without records (the least it can do).
void BM_ParseNlohmannDom(benchmark::State& state) {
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
BENCHMARK(BM_ParseNlohmannDom)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
