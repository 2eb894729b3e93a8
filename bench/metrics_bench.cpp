// The cost of one /metrics scrape in process: every reading of the machine
// and the process, written into a reused buffer.
#include <benchmark/benchmark.h>

#include <string>

#include "http/routes.hpp"
#include "base/exposition.hpp"
#include "metrics/metrics_route.hpp"

using namespace hostpulse;

namespace {

// Everything before the loop is set-up and stays untimed. The context holds a plain pointer to
// routes, so the table must outlive the scrapes.
void BM_Scrape(benchmark::State& state) {
    http::RouteTable routes;
    // Registration comes first because requests.at throws for a path that has no entry. Each path
    // then has one counted 200.
    for (const char* p : {"/", "/history", "/save_historical_data", "/system_info", "/metrics"}) {
        (void)http::registerRoute(routes, p,
                                  [](http::ResponseWriter&, http::Request&) -> asio::awaitable<void> { co_return; });
        http::countStatus(routes.requests.at(p), 200);
    }
    metrics::MetricsContext context;
    context.version = "0.0.0";
    context.target = "bench";
    context.routes = &routes;
    // A constant answers for the history, so no store is opened or timed.
    context.historySamples = [] { return std::uint64_t{1000}; };
    // Made once and passed to every scrape, so whatever it carries over lasts between iterations.
    auto scrapeState = metrics::makeMetricsState();
    std::string out;
    for (auto _ : state) {
        // Clearing a string keeps its capacity in practice, so after the first pass the loop
        // measures writing rather than allocation.
        out.clear();
        metrics::appendScrape(out, context, scrapeState);
        benchmark::DoNotOptimize(out.data());
    }
    // The length of the last scrape's text, read after timing ends.
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_Scrape);

// The writer alone: the families of a scrape without the readings behind them.
void BM_WriteFamilies(benchmark::State& state) {
    // Lives outside the loop for the same reason as in BM_Scrape. The values are constants, so no
    // system reading enters the time.
    std::string out;
    for (auto _ : state) {
        out.clear();
        exposition::appendFamilyHead(out, "hostpulse_cpu_seconds_total", "Processor time by mode.", "counter");
        exposition::appendSample(out, "hostpulse_cpu_seconds_total", {{"mode", "user"}}, 2028.85);
        exposition::appendSample(out, "hostpulse_cpu_seconds_total", {{"mode", "system"}}, 278.14);
        exposition::appendSample(out, "hostpulse_cpu_seconds_total", {{"mode", "idle"}}, 232.16);
        exposition::appendGauge(out, "hostpulse_memory_total_bytes", "Physical memory in bytes.",
                                std::uint64_t{25275940864});
        exposition::appendInfo(out, "hostpulse_host_info", "The machine.",
                               {{"hostname", "vm"},
                                {"os", "linux"},
                                {"platform", "Debian GNU/Linux 12 (bookworm)"},
                                {"platform_version", "6.1.0"}});
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_WriteFamilies);

} // namespace

BENCHMARK_MAIN();
