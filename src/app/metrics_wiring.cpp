/*
 * Builds the context the metrics route draws from, mostly as pointers and callbacks into the
 * application rather than copies, so the application must outlive it.
 */
#include "app/metrics_wiring.hpp"

#include <mutex>
#include <variant>

#include "alerts/monitor.hpp"
#include "app/application.hpp"
#include "app/version.hpp"
#include "archive/store_families.hpp"
#include "readings/readings_families.hpp"
#include "sysinfo/gpu.hpp"

namespace hostpulse {
namespace {

// getGPUInfo's records (rocm-smi's lines of text are no adapters of their own).
std::vector<metrics::GPUAdapter> collectGPUAdapters() {
    std::vector<metrics::GPUAdapter> adapters;
    auto info = sysinfo::getGPUInfo();
    // A failed query gives an empty list, the same as a machine without adapters.
    if (!info) return adapters;
    for (auto& [key, value] : info.value()) {
        if (auto* record = std::get_if<sysinfo::GPURecord>(&value)) adapters.push_back({key, std::move(*record)});
    }
    return adapters;
}

} // namespace

metrics::MetricsContext metricsContext(Application& app) {
    metrics::MetricsContext context;
    context.version = kVersion;
    context.target = kBuildTarget;
    context.routes = &app.routes;
    context.historySamples = [&history = app.history]() -> std::uint64_t {
        // Held just long enough to read the size; the count leaves by value.
        std::lock_guard guard(history.historicalDataLock);
        return history.historicalData.samples.size();
    };
    context.collectGPUs = collectGPUAdapters;
    context.collections = &app.collections;
    // The collector and the store pointer are looked at once, here, so both must be set up before
    // this call for their families to appear.
    if (app.readings) {
        context.appendMoreFamilies = [&collector = *app.readings, &monitor = app.alerts,
                                      store = app.store.get()](std::string& out) {
            readings::appendCollectorFamilies(out, collector);
            alerts::appendAlertFamilies(out, monitor);
            if (store) archive::appendStoreFamilies(out, *store);
        };
    }
    return context;
}

} // namespace hostpulse
