#include "history/history_feed.hpp"

namespace hostpulse::history {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::uint64_t> decimal(const std::string& text) {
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
    while (!rawQuery.empty()) {
        const std::size_t end = rawQuery.find('&');
        const std::string_view pair = rawQuery.substr(0, end);
        rawQuery = end == std::string_view::npos ? std::string_view{} : rawQuery.substr(end + 1);
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        auto value = percentDecoded(pair.substr(eq + 1));
        const std::string_view key = pair.substr(0, eq);
        if (key == "generation") {
            at.generation = value;
        } else if (key == "next") {
            at.next = value ? decimal(*value) : std::nullopt;
        }
    }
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
