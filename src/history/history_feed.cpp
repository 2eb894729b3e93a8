/*
 * Turns a client's query into a position in the sample sequence, then answers with the samples
 * from there on. The store is loaded first, so the generation, first and next in the answer
 * describe the list after any reload. A generation mismatch, a missing value or a position past
 * the end sends the whole list with reset true.
 */
#include "history/history_feed.hpp"

#include "base/text.hpp"

namespace hostpulse::history {
namespace {

std::optional<std::uint64_t> decimal(const std::string& text) {
    // Nineteen digits at most stay below 10^19, which fits 64 bits, so the loop cannot overflow.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

} // namespace

FeedPosition parseFeedPosition(std::string_view rawQuery) {
    FeedPosition at;
    text::forEachQueryPair(rawQuery, [&](std::string_view key, std::optional<std::string_view> raw) {
        if (!raw) return;
        auto value = text::decodeQueryComponent(*raw);
        if (key == "generation") {
            at.generation = value;
        } else if (key == "next") {
            at.next = value ? decimal(*value) : std::nullopt;
        }
    });
    return at;
}

Result<std::string> historySince(HistoryStore& store, const FeedPosition& at) {
    HOSTPULSE_TRY(loadHistoricalDataFromFile(store));
    const SampleList& list = store.historicalData;
    if (list.unwritable > 0) {
        std::string ignored, error;
        (void)appendDocument(ignored, list, error);
        return Result<std::string>::fail(error);
    }
    const std::string generation = historyGeneration(store);
    const std::uint64_t first = store.first;
    const std::uint64_t next = first + list.samples.size();
    bool reset = true;
    std::uint64_t from = first;
    // With first 100 and next 150, a client at 140 gets ten samples, one at 150 an empty list, and
    // one at 160 a reset. One at 90 gets everything from 100 without a reset.
    if (at.generation && *at.generation == generation && at.next && *at.next <= next) {
        reset = false;
        if (*at.next > first) from = *at.next;
    }
    std::string out = "{\"generation\":\"" + generation + "\",\"first\":" + std::to_string(first) +
                      ",\"next\":" + std::to_string(next) + ",\"reset\":" + (reset ? "true" : "false") +
                      ",\"historical_data\":[";
    out.reserve(out.size() + (next - from) * 88 + 3);
    for (std::uint64_t seq = from; seq < next; ++seq) {
        if (seq > from) out += ',';
        appendSampleText(out, list, static_cast<std::size_t>(seq - first));
    }
    out += "]}\n";
    return Result<std::string>::of(std::move(out));
}

} // namespace hostpulse::history
