#pragma once
// The /metrics route: the machine, the service and its graphics adapters in
// the Prometheus text format, for a Prometheus that scrapes many machines.
//
// A scrape takes only cheap readings. It never takes the CPU reading whose
// previous value the sampler and /system_info share (it reads the system's
// CPU counters instead), and never waits for the graphics adapters: those
// come from a collection on the collections pool, started by a scrape at
// most once per period, and a scrape shows the last one that ended.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/thread_pool.hpp>

#include "http/handler.hpp"
#include "http/routes.hpp"
#include "metrics/gpu_families.hpp"

namespace hostpulse::metrics {

struct MetricsContext {
    // hostpulse_build_info's labels.
    std::string_view version;
    std::string_view target;
    // Whose request counts hostpulse_http_requests_total shows.
    const http::RouteTable* routes = nullptr;
    // Samples in the history now.
    std::function<std::uint64_t()> historySamples;
    // One graphics adapter collection; blocks for as long as it takes.
    std::function<std::vector<GPUAdapter>()> collectGPUs;
    // Where collections run (bounded, shared with /system_info's).
    asio::thread_pool* collections = nullptr;
    // Families another part of the service forms (the wider readings),
    // appended to each scrape; it must not block.
    std::function<void(std::string&)> appendMoreFamilies;
    // At most one collection started per this span.
    std::chrono::steady_clock::duration gpuPeriod = std::chrono::seconds(30);
};

// What scrapes keep between them: spare answer buffers and the last graphics
// adapter collection. Shared with the collection running in the background.
struct MetricsState;
std::shared_ptr<MetricsState> makeMetricsState();

// Appends one whole exposition to `out`; starts a graphics adapter collection
// when one is due, without waiting for it.
void appendScrape(std::string& out, const MetricsContext& context, const std::shared_ptr<MetricsState>& state);

// The handler of "/metrics".
http::Handler metricsHandler(MetricsContext context);

} // namespace hostpulse::metrics
