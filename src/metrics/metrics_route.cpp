#include "metrics/metrics_route.hpp"

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/post.hpp>

#include "base/exposition.hpp"
#include "metrics/machine_families.hpp"

namespace hostpulse::metrics {
using namespace exposition;

struct MetricsState {
    std::mutex lock;
    // Answer buffers of earlier scrapes, kept with their capacity.
    std::vector<std::string> spareBuffers;
    // The families of the last collection that ended; absent before the first.
    std::shared_ptr<const std::string> gpuText;
    bool collecting = false;
    std::optional<std::chrono::steady_clock::time_point> lastCollectionStart;
    // The CPU time counters as last shown (they never go down).
    CpuCounterFloor cpuFloor;
};

std::shared_ptr<MetricsState> makeMetricsState() { return std::make_shared<MetricsState>(); }

namespace {

double unixSecondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Starts a collection on the pool when none runs and the last one started a
// period ago or more; the scrape goes on at once either way.
void startGPUCollectionIfDue(const MetricsContext& context, const std::shared_ptr<MetricsState>& state) {
    if (!context.collectGPUs || context.collections == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard guard(state->lock);
        if (state->collecting) return;
        if (state->lastCollectionStart && now - *state->lastCollectionStart < context.gpuPeriod) return;
        state->collecting = true;
        state->lastCollectionStart = now;
    }
    asio::post(*context.collections, [state, collect = context.collectGPUs] {
        std::shared_ptr<const std::string> text;
        try {
            auto adapters = collect();
            auto formed = std::make_shared<std::string>();
            appendGPUFamilies(*formed, adapters, unixSecondsNow());
            text = std::move(formed);
        } catch (const std::exception&) {
            // Nothing to show from this one; the next period tries again.
        }
        std::lock_guard guard(state->lock);
        if (text) state->gpuText = std::move(text);
        state->collecting = false;
    });
}

void appendServiceFamilies(std::string& out, const MetricsContext& context) {
    appendInfo(out, "hostpulse_build_info", "The running build of hostpulse.",
               {{"version", context.version}, {"target", context.target}});
    if (context.historySamples) {
        appendGauge(out, "hostpulse_history_samples", "Samples in the CPU and memory history.",
                    context.historySamples());
    }
    if (context.routes != nullptr) appendRequestFamily(out, *context.routes);
}

} // namespace

void appendScrape(std::string& out, const MetricsContext& context, const std::shared_ptr<MetricsState>& state) {
    startGPUCollectionIfDue(context, state);
    appendMachineFamilies(out, state->cpuFloor);
    appendServiceFamilies(out, context);
    appendProcessFamilies(out);
    if (context.appendMoreFamilies) context.appendMoreFamilies(out);
    std::shared_ptr<const std::string> gpus;
    {
        std::lock_guard guard(state->lock);
        gpus = state->gpuText;
    }
    if (gpus) out += *gpus;
}

namespace {

asio::awaitable<void> answerMetrics(const MetricsContext& context, const std::shared_ptr<MetricsState>& state,
                                    http::ResponseWriter& w) {
    std::string body;
    {
        std::lock_guard guard(state->lock);
        if (!state->spareBuffers.empty()) {
            body = std::move(state->spareBuffers.back());
            state->spareBuffers.pop_back();
        }
    }
    body.clear();
    appendScrape(body, context, state);
    w.header().set("Content-Type", std::string(kExpositionContentType));
    w.header().set("Content-Length", std::to_string(body.size()));
    (void)co_await w.write(body);
    std::lock_guard guard(state->lock);
    // As many spares as scrapes ran at once; a few at most.
    if (state->spareBuffers.size() < 8) state->spareBuffers.push_back(std::move(body));
}

} // namespace

http::Handler metricsHandler(MetricsContext context) {
    return [context = std::move(context), state = makeMetricsState()](http::ResponseWriter& w, http::Request&) {
        return answerMetrics(context, state, w);
    };
}

} // namespace hostpulse::metrics
