// The history's steady costs at one size, in one process of its own (so its
// resident memory is the store's): fills a store with N samples as the
// sampler makes them, then measures one sample's save (bytes and time),
// resident memory per sample, the /history answer's forming and the
// incremental answer when nothing is new.
//   history_scale N DIR   prints one line of name=value figures
// Built against the current tree and, by bench/run.sh, against an older one
// (which has no incremental route: -DHISTORY_SCALE_NO_SINCE).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "history/history_store.hpp"
#ifndef HISTORY_SCALE_NO_SINCE
#include "history/history_feed.hpp"
#endif

#ifdef HISTORY_SCALE_VALUE_MEMBER
#define VALUE(r) ((r).value)
#else
#define VALUE(r) ((r).value())
#endif

using namespace hostpulse;
using namespace hostpulse::history;
// Processor time of this (single-threaded) process: the machine is shared, and
// wall-clock time would count the waits for a core.
struct Clock {
    using duration = std::chrono::duration<double, std::micro>;
    static duration now() { return duration(static_cast<double>(std::clock()) * 1e6 / CLOCKS_PER_SEC); }
};

namespace {

long procField(const char* file, const char* key) {
    std::ifstream in(file);
    std::string line;
    const std::string k = key;
    while (std::getline(in, line)) {
        if (line.compare(0, k.size(), k) == 0) return std::atol(line.c_str() + k.size());
    }
    return -1;
}
long rssKiB() { return procField("/proc/self/status", "VmRSS:"); }
long writtenBytes() { return procField("/proc/self/io", "wchar: "); }

double ms(Clock::duration d) { return d.count() / 1000.0; }

HistoryEntry sampleEntry(std::size_t i) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "12/%02zu/2026 %02zu:%02zu:%02zu", 1 + i / 86400 % 28, i / 3600 % 24,
                  i / 60 % 60, i % 60);
    // Readings as the machine gives them: CPU with many digits, memory a whole percentage.
    return HistoryEntry{stamp, static_cast<double>(i * 7919 % 100000) / 997.0, static_cast<double>(30 + i % 40)};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: history_scale N DIR\n");
        return 2;
    }
    const std::size_t n = std::strtoull(argv[1], nullptr, 10);
    auto* store = new HistoryStore;
    store->path = std::string(argv[2]) + "/historical_data.json";
    std::lock_guard hold(store->historicalDataLock);

    const long rssBefore = rssKiB();
    for (std::size_t i = 0; i < n; ++i) appendHistoryEntry(*store, sampleEntry(i));
    if (!saveHistoricalDataToFile(*store)) {
        std::fprintf(stderr, "cannot save into %s\n", store->path.c_str());
        return 1;
    }

    // One sample's save, as the sampler does it (append, then save), repeated.
    const int saves = n >= 1000000 ? 10 : n >= 100000 ? 20 : 50;
    std::vector<double> saveMs;
    const long writtenBefore = writtenBytes();
    for (int k = 0; k < saves; ++k) {
        const auto t0 = Clock::now();
        appendHistoryEntry(*store, sampleEntry(n + static_cast<std::size_t>(k)));
        if (!saveHistoricalDataToFile(*store)) return 1;
        saveMs.push_back(ms(Clock::now() - t0));
    }
    const double bytesPerSave = static_cast<double>(writtenBytes() - writtenBefore) / saves;
    const long rssAfter = rssKiB();

    // /history as its handler forms it: load (the file is ours) and the document.
    const int answers = n >= 1000000 ? 5 : 20;
    std::vector<double> historyMs;
    std::size_t historyBytes = 0;
    for (int k = 0; k < answers; ++k) {
        const auto t0 = Clock::now();
        if (!loadHistoricalDataFromFile(*store)) return 1;
#ifdef HISTORY_SCALE_NO_SINCE
        auto document = historyDocument(*store);
#else
        auto document = historyAnswer(*store);
#endif
        historyMs.push_back(ms(Clock::now() - t0));
        historyBytes = VALUE(document).size();
    }

    std::printf("samples=%zu save_bytes=%.0f save_ms=%.4f rss_bytes_per_sample=%.1f history_ms=%.3f history_bytes=%zu",
                n, bytesPerSave, median(saveMs),
                static_cast<double>(rssAfter - rssBefore) * 1024.0 / static_cast<double>(n + saves), median(historyMs),
                historyBytes);
#ifndef HISTORY_SCALE_NO_SINCE
    // The incremental answer for a client that holds everything.
    FeedPosition at;
    {
        auto whole = historySince(*store, FeedPosition{});
        at.generation = historyGeneration(*store);
        at.next = store->first + store->historicalData.samples.size();
        (void)whole;
    }
    std::vector<double> sinceMs;
    std::size_t sinceBytes = 0;
    for (int k = 0; k < 200; ++k) {
        const auto t0 = Clock::now();
        auto answer = historySince(*store, at);
        sinceMs.push_back(ms(Clock::now() - t0));
        sinceBytes = VALUE(answer).size();
    }
    std::printf(" since_ms=%.4f since_bytes=%zu", median(sinceMs), sinceBytes);
#endif
    std::printf("\n");
    std::remove(store->path.c_str());
    return 0;
}
