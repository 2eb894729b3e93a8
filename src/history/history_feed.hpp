#pragma once
// The incremental feed of the history: what a client that already holds part
// of the list is missing, or the whole list when what it holds is no longer
// a part of it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "history/history_store.hpp"

namespace hostpulse::history {

// What the client holds: the generation it saw and the sequence number after
// its newest sample. Either may be missing (a new client).
struct FeedPosition {
    std::optional<std::string> generation;
    std::optional<std::uint64_t> next;
};

// "generation=<g>&next=<n>", percent-decoded; anything unparsable is missing.
FeedPosition parseFeedPosition(std::string_view rawQuery);

// The answer for a client at `at`, with its line feed:
// {"generation":g,"first":f,"next":n,"reset":r,"historical_data":[...]}.
// Loads the file first, as /history does, and fails as that load fails.
// The caller holds historicalDataLock.
Result<std::string> historySince(HistoryStore& store, const FeedPosition& at);

} // namespace hostpulse::history
