#include "history/history_store.hpp"

#include <string_view>
#include <utility>

#include "base/json/json.hpp"
#include "os/file_io.hpp"

namespace hostpulse::history {
namespace {

// Forms the document anew from the store.
void reformDocument(HistoryStore& store) {
    store.document.clear();
    Status s = json::writeTo(store.document, store.historicalData);
    if (s) store.documentError.reset();
    else store.documentError = s.message();
}

} // namespace

void appendHistoryEntry(HistoryStore& store, HistoryEntry entry) {
    auto& list = store.historicalData.Entries;
    const bool hadEntries = list && !list->empty();
    std::string text;
    Status formed = json::writeTo(text, entry);
    if (!list) list.emplace();
    list->push_back(std::move(entry));
    if (store.documentError) return; // stays unwritable until replaced or loaded
    if (!formed) {
        store.documentError = formed.message();
        return;
    }
    text.pop_back(); // the entry's own line feed
    // The document ends in "]}\n" when the list has entries; otherwise it is
    // the prefix followed by "null}\n" or "[]}\n".
    constexpr std::string_view prefix = "{\"historical_data\":";
    if (hadEntries) {
        store.document.resize(store.document.size() - 3);
        store.document += ',';
    } else {
        store.document.assign(prefix);
        store.document += '[';
    }
    store.document += text;
    store.document += "]}\n";
}

void replaceHistory(HistoryStore& store, HistoricalData data) {
    store.historicalData = std::move(data);
    reformDocument(store);
}

Status saveHistoricalDataToFile(HistoryStore& store) {
    if (store.documentError) {
        // As with any save, the file is opened and emptied before the
        // document turns out not to be writable.
        if (Status opened = os::writeWholeFile(store.path, {}); !opened) return opened;
        return Status::fail(*store.documentError);
    }
    return os::writeWholeFile(store.path, store.document);
}

Status loadHistoricalDataFromFile(HistoryStore& store) {
    // The document reads back to exactly the store it was formed from
    // (shortest round-trip numbers, valid UTF-8 text), so a file holding it
    // would change nothing: the usual case, a file this process just wrote.
    if (!store.documentError) {
        auto same = os::fileHolds(store.path, store.document);
        HOSTPULSE_TRY(same);
        if (same.value()) return Status::ok();
    }
    auto bytes = os::readWholeFile(store.path);
    HOSTPULSE_TRY(bytes);
    Status decoded = json::read(bytes.value(), store.historicalData);
    reformDocument(store);
    return decoded;
}

Result<std::string> historyDocument(const HistoryStore& store) {
    if (store.documentError) return Result<std::string>::fail(*store.documentError);
    return Result<std::string>::of(store.document);
}

} // namespace hostpulse::history
