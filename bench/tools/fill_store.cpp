// Writes a store file as the service would have written it over the last N
// days: the store's own functions (openStore, recordStep, flushStore) fed a
// step every 2 s of fake time ending now, so the service opened on the file
// afterwards finds its step, minute and hour tiers as it keeps them.
//   fill_store PATH [--days=14] [--machine=recorded|synthetic] [--end=UNIX_SECONDS]
//              [--flush-every=SECONDS]
// recorded: the readings recorded on this machine (bench/data/readings.csv),
// looped; synthetic: the 64-core server of the store bench, with processes.
// Flushes every 300 s of fake time by default (the service flushes every
// 30 s; the points in the file are the same, the fill is faster).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "../machines.hpp"
#include "archive/store.hpp"

using namespace hostpulse;
using namespace hostpulse::archive;

namespace {

constexpr std::int64_t kStep = 2;

int usage() {
    std::fprintf(stderr, "usage: fill_store PATH [--days=14] [--machine=recorded|synthetic] [--end=UNIX_SECONDS] "
                         "[--flush-every=SECONDS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string path, machine = "recorded";
    double days = 14;
    std::int64_t end = static_cast<std::int64_t>(std::time(nullptr));
    std::int64_t flushEvery = 300;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--days=", 0) == 0) days = std::atof(a.c_str() + 7);
        else if (a.rfind("--machine=", 0) == 0) machine = a.substr(10);
        else if (a.rfind("--end=", 0) == 0) end = std::atoll(a.c_str() + 6);
        else if (a.rfind("--flush-every=", 0) == 0) flushEvery = std::atoll(a.c_str() + 14);
        else if (a.rfind("--", 0) == 0 || !path.empty()) return usage();
        else path = a;
    }
    if (path.empty() || days <= 0 || flushEvery < kStep || (machine != "recorded" && machine != "synthetic")) {
        return usage();
    }
    std::unique_ptr<bench_machines::Source> source;
    if (machine == "recorded") {
        auto recorded = std::make_unique<bench_machines::Recorded>(HOSTPULSE_BENCH_DATA "/readings.csv");
        if (recorded->rows.empty()) {
            std::fprintf(stderr, "fill_store: no readings in %s\n", HOSTPULSE_BENCH_DATA "/readings.csv");
            return 1;
        }
        source = std::move(recorded);
    } else {
        source = std::make_unique<bench_machines::Synthetic>();
    }

    const auto steps = static_cast<std::int64_t>(days * 86400 / kStep);
    const std::int64_t last = end / kStep * kStep;
    const std::int64_t first = last - (steps - 1) * kStep;
    auto now = std::make_shared<double>(static_cast<double>(first));
    StoreSettings settings;
    settings.path = path;
    settings.now = [now] { return *now; };
    settings.log = [](std::string_view line) {
        std::fprintf(stderr, "store: %.*s\n", static_cast<int>(line.size()), line.data());
    };
    auto store = openStore(settings);
    StepSeries step;
    step.stepSeconds = kStep;
    for (std::int64_t i = 0; i < steps; ++i) {
        const std::int64_t t = first + i * kStep;
        *now = static_cast<double>(t);
        step.time = static_cast<double>(t);
        source->next(step);
        recordStep(*store, step);
        if ((t + kStep) % flushEvery == 0) {
            if (Status s = flushStore(*store); !s) {
                std::fprintf(stderr, "fill_store: %s\n", s.message().c_str());
                return 1;
            }
        }
    }
    if (Status s = flushStore(*store); !s) {
        std::fprintf(stderr, "fill_store: %s\n", s.message().c_str());
        return 1;
    }
    std::fprintf(stderr, "fill_store: %lld steps of %zu series from %lld to %lld into %s (%.1f MiB)\n",
                 static_cast<long long>(steps), step.values.size(), static_cast<long long>(first),
                 static_cast<long long>(last), path.c_str(), static_cast<double>(storeFileBytes(*store)) / kMiB);
    return 0;
}
