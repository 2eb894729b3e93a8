#pragma once
// The graphics adapters' families, formed once per collection: one info
// series per adapter and one gauge per figure the collector knows.
#include <map>
#include <string>
#include <vector>

namespace hostpulse::metrics {

// One adapter as the GPU collector describes it: its key ("gpu0") and its
// text fields ("name", "uuid", "memory_total", ...; "N/A" when unknown).
struct GPUAdapter {
    std::string key;
    std::map<std::string, std::string> fields;
};

// Appends hostpulse_gpu_info and the figure gauges for `adapters`, then
// hostpulse_gpu_collection_timestamp_seconds. A figure that is "N/A" or not
// a number in its unit has no series; an adapter whose every field is "N/A"
// (the collector's stand-in when it found none) is no adapter.
void appendGPUFamilies(std::string& out, const std::vector<GPUAdapter>& adapters, double collectedAtUnixSeconds);

} // namespace hostpulse::metrics
