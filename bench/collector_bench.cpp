// The wider readings' collector against the real machine: one step without
// and with the process table, the /readings answer, and the rings of an hour.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/readings_wiring.hpp"
#include "readings/collector.hpp"
#include "readings/readings_families.hpp"

using namespace hostpulse;

namespace {

// A collector over the machine's sources that has taken two steps, so each
// measured step forms rates as in service.
std::unique_ptr<readings::Collector> warmCollector(bool processes) {
    readings::ReadingSources sources = machineReadingSources();
    sources.log = [](std::string_view) {}; // each collector would say the same lines again
    auto c = std::make_unique<readings::Collector>(std::move(sources), 2);
    if (processes) readings::markProcessTableWanted(*c);
    readings::takeStep(*c);
    readings::takeStep(*c);
    return c;
}

void BM_StepWithoutProcesses(benchmark::State& state) {
    auto c = warmCollector(false);
    for (auto _ : state) readings::takeStep(*c);
}
BENCHMARK(BM_StepWithoutProcesses)->Unit(benchmark::kMicrosecond);

void BM_StepWithProcesses(benchmark::State& state) {
    auto c = warmCollector(true);
    for (auto _ : state) readings::takeStep(*c);
    const auto s = readings::latestSnapshot(*c);
    state.counters["processes"] = static_cast<double>(s && s->processCount ? *s->processCount : 0);
}
BENCHMARK(BM_StepWithProcesses)->Unit(benchmark::kMicrosecond);

void BM_ReadingsAnswer(benchmark::State& state) {
    auto c = warmCollector(true);
    const auto s = readings::latestSnapshot(*c);
    std::string body;
    for (auto _ : state) {
        body = readings::readingsAnswer(*s);
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ReadingsAnswer)->Unit(benchmark::kMicrosecond);

void BM_ReadingsFamilies(benchmark::State& state) {
    auto c = warmCollector(true);
    const auto s = readings::latestSnapshot(*c);
    std::string out;
    for (auto _ : state) {
        out.clear();
        readings::appendReadingsFamilies(out, *s);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_ReadingsFamilies)->Unit(benchmark::kMicrosecond);

// Resident set size in bytes, from /proc/self/statm.
double residentBytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096;
}

// An hour of steps at the default step, 64 cores and every device slot
// taken: the rings' bytes, the process's growth for them, and the full
// /readings/history answer.
void BM_HourOfRings(benchmark::State& state) {
    const double before = residentBytes();
    readings::RateRings rings = readings::makeRings(readings::ringCapacity(2));
    std::vector<double> cores(64);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < readings::kMaxTrackedDevices; ++i) names.push_back("dev" + std::to_string(i));
    std::vector<readings::DeviceRate> devices;
    for (const auto& n : names) devices.push_back({n, 0, 0});
    for (std::uint64_t n = 0; n < rings.capacity; ++n) {
        for (std::size_t i = 0; i < cores.size(); ++i) cores[i] = static_cast<double>((n * 7 + i) % 10000) / 100;
        for (auto& d : devices) d.first = d.second = static_cast<double>(n * 1000);
        readings::appendStep(rings, 1000 + n, 1765900000.0 + 2.0 * static_cast<double>(n), cores, devices, devices);
    }
    // Later repetitions reuse the pages the first one freed: its growth is the figure.
    static const double growth = residentBytes() - before;
    std::string body;
    for (auto _ : state) {
        body = readings::historyAnswer(readings::sliceSince(rings, 2, std::nullopt));
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["ring_bytes"] = static_cast<double>(readings::ringBytes(rings));
    state.counters["rss_growth_bytes"] = growth;
    state.counters["history_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_HourOfRings)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
