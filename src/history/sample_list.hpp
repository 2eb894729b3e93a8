#pragma once
// The history's samples, packed: 24 bytes a sample. A timestamp in the
// sampler's own form ("MM/DD/YYYY HH:MM:SS", all digits) is kept as its 14
// digits in one number; any other text a client sent is kept as it came, in a
// side table, so every entry reads back exactly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "history/history_data.hpp"

namespace hostpulse::history {

struct PackedSample {
    std::uint64_t timestamp = 0; // the 14 digits, or kTextTimestamp | index into SampleList::texts
    double cpu = 0;
    double memory = 0;
    bool operator==(const PackedSample&) const = default;
};

inline constexpr std::uint64_t kTextTimestamp = std::uint64_t{1} << 63;

struct SampleList {
    bool present = false; // an absent list (null) differs from an empty one
    std::vector<PackedSample> samples;
    std::vector<std::string> texts; // timestamps not in the sampler's form
    std::size_t unwritable = 0;     // values the writer refuses (not finite)
};

// Adds one entry at the end; the list becomes present.
void pushSample(SampleList& list, const HistoryEntry& entry);

// The entry at `i`, unpacked.
HistoryEntry sampleAt(const SampleList& list, std::size_t i);

// The whole list as the document record, and back.
HistoricalData toHistoricalData(const SampleList& list);
SampleList fromHistoricalData(const HistoricalData& data);

// Drops the `count` oldest entries.
void dropOldest(SampleList& list, std::size_t count);

// Whether two lists hold the same entries in the same form.
bool sameSamples(const SampleList& a, const SampleList& b);

// Appends entry `i` as the writer forms it ({"timestamp":...}), without line feed.
// The caller makes sure the list holds no unwritable value.
void appendSampleText(std::string& out, const SampleList& list, std::size_t i);

// The whole document with its line feed, as the writer forms it; or false and
// `out` as it was when a value cannot be written (`error` then says why).
bool appendDocument(std::string& out, const SampleList& list, std::string& error);

} // namespace hostpulse::history
