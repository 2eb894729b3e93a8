/*
 * Appends the store's figures to the caller's string as exposition text, keeping what the string
 * already holds. It reads only the atomic counters and takes no lock, so a scrape does not wait
 * for a flush, but its figures are loaded one by one and may come from different moments of one.
 * Every tier gets a sample even while its count is 0.
 */
#include "archive/store_families.hpp"

#include <array>
#include <string_view>

#include "base/exposition.hpp"

namespace hostpulse::archive {

void appendStoreFamilies(std::string& out, const Store& store) {
    using namespace exposition;
    // In the order of Tier, since the position also picks the counter: kNames[1] labels
    // written[1], the minute tier.
    constexpr std::array<std::string_view, kTiers> kNames{"step", "minute", "hour"};
    const StoreCounters& c = store.counters;
    appendGauge(out, "hostpulse_store_size_bytes", "Size of the store's file and its write-ahead log on disk.",
                c.sizeBytes.load());
    appendFamilyHead(out, "hostpulse_store_points_written_total", "Points written to the store's file, by tier.",
                     "counter");
    for (std::size_t t = 0; t < kNames.size(); ++t) {
        appendSample(out, "hostpulse_store_points_written_total", {{"tier", kNames[t]}}, c.written[t].load());
    }
    appendFamilyHead(out, "hostpulse_store_points_dropped_total",
                     "Points dropped by the retention and size limits, or from memory while the file could not "
                     "be written, by tier.",
                     "counter");
    for (std::size_t t = 0; t < kNames.size(); ++t) {
        appendSample(out, "hostpulse_store_points_dropped_total", {{"tier", kNames[t]}}, c.dropped[t].load());
    }
    appendCounter(out, "hostpulse_store_write_failures_total", "Flushes of the store that could not be written.",
                  static_cast<double>(c.writeFailures.load()));
}

} // namespace hostpulse::archive
