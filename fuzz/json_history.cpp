// The JSON reader decoding onto the history document, as when the history
// file or a client's history is read.
#include "history/history_data.hpp"
#include "json_read.hpp"

using namespace hostpulse::history;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzjson::readAndCheck(asText(data, size), HistoricalData{});
    HistoricalData held;
    held.Entries = std::vector<HistoryEntry>{{"01/02/2024 03:04:05", 12.5, 40}};
    fuzzjson::readAndCheck(asText(data, size), held);
    return 0;
}
