#include "history/history_store.hpp"

#include <chrono>
#include <cstdio>
#include <utility>

#include "base/json/json.hpp"

namespace hostpulse::history {
namespace {

// The list changed other than by an append or a trim.
void startGeneration(HistoryStore& store) {
    ++store.generationCount;
    store.first = 0;
}

void forgetFile(HistoryStore& store) { store.file = FileState{}; }

Status saveWhole(HistoryStore& store) {
    const SampleList& list = store.historicalData;
    std::string document;
    std::string error;
    if (!appendDocument(document, list, error)) {
        // As with any save, the file is opened and emptied before the
        // document turns out not to be writable.
        forgetFile(store);
        if (Status opened = os::writeWholeFile(store.path, {}); !opened) return opened;
        return Status::fail(error);
    }
    store.bytesWritten += document.size();
    auto stamp = os::writeWholeFileStamped(store.path, document);
    if (!stamp) {
        forgetFile(store);
        return Status::fail(stamp.message());
    }
    store.file = FileState{stamp.value(), true, true, list.present, list.samples.size()};
    return Status::ok();
}

// The entries added since the file was written, over its closing "]}\n";
// false when that cannot be done and the whole rewrite must.
bool saveInPlace(HistoryStore& store) {
    const SampleList& list = store.historicalData;
    const FileState& f = store.file;
    if (!f.stamp || !f.holdsDocument || !f.present || !list.present || list.unwritable > 0) return false;
    if (f.samples >= list.samples.size() || f.stamp->size < 3) return false;
    std::string tail;
    for (std::size_t i = f.samples; i < list.samples.size(); ++i) {
        if (i > 0) tail += ',';
        appendSampleText(tail, list, i);
    }
    tail += "]}\n";
    auto stamp = os::writeAtIfUnchanged(store.path, *f.stamp, f.stamp->size - 3, tail);
    store.bytesWritten += tail.size();
    if (!stamp) return false;
    store.file = FileState{stamp.value(), true, true, true, list.samples.size()};
    return true;
}

} // namespace

HistoryStore::HistoryStore() {
    char base[24];
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    (void)std::snprintf(base, sizeof base, // 10 hex digits always fit
                        "%llx", static_cast<unsigned long long>(now) & 0xFFFFFFFFFFull);
    generationBase = base;
}

void appendHistoryEntry(HistoryStore& store, const HistoryEntry& entry) {
    pushSample(store.historicalData, entry);
    store.file.matchesStore = false;
}

void replaceHistory(HistoryStore& store, const HistoricalData& data) {
    store.historicalData = fromHistoricalData(data);
    store.file.matchesStore = false;
    store.file.holdsDocument = false;
    startGeneration(store);
}

bool trimHistory(HistoryStore& store, std::size_t bound) {
    const std::size_t size = store.historicalData.samples.size();
    if (bound == 0 || size <= bound + bound / 8) return false;
    dropOldest(store.historicalData, size - bound);
    store.first += size - bound;
    store.file.matchesStore = false;
    store.file.holdsDocument = false;
    return true;
}

Status saveHistoricalDataToFile(HistoryStore& store) {
    if (saveInPlace(store)) return Status::ok();
    return saveWhole(store);
}

Status loadHistoricalDataFromFile(HistoryStore& store) {
    // A file that still has the stamp of the last save or load decodes to
    // exactly the store (the writer's numbers read back to the same values,
    // and a load of its own result changes nothing): the usual case.
    auto stamp = os::stampFile(store.path);
    if (stamp && store.file.matchesStore && store.file.stamp == stamp.value()) return Status::ok();
    forgetFile(store);
    HOSTPULSE_TRY_ASSIGN(const std::string bytes, os::readWholeFile(store.path));
    HistoricalData data = toHistoricalData(store.historicalData);
    Status decoded = json::read(bytes, data);
    SampleList loaded = fromHistoricalData(data);
    if (!sameSamples(loaded, store.historicalData)) {
        store.historicalData = std::move(loaded);
        startGeneration(store);
    }
    if (decoded && stamp) {
        store.file.stamp = stamp.value();
        store.file.matchesStore = true;
    }
    return decoded;
}

Result<std::string> historyDocument(const HistoryStore& store) {
    std::string document;
    std::string error;
    if (!appendDocument(document, store.historicalData, error)) return Result<std::string>::fail(error);
    return Result<std::string>::of(std::move(document));
}

Result<std::string> historyAnswer(const HistoryStore& store) {
    const FileState& f = store.file;
    const SampleList& list = store.historicalData;
    if (f.stamp && f.holdsDocument && f.matchesStore && f.present == list.present && f.samples == list.samples.size() &&
        list.unwritable == 0) {
        auto bytes = os::readWholeFile(store.path);
        auto after = os::stampFile(store.path);
        if (bytes && after && after.value() == *f.stamp &&
            static_cast<std::int64_t>(bytes.value().size()) == f.stamp->size) {
            return bytes;
        }
    }
    return historyDocument(store);
}

HistoricalData historyData(const HistoryStore& store) { return toHistoricalData(store.historicalData); }

std::string historyGeneration(const HistoryStore& store) {
    return store.generationBase + "-" + std::to_string(store.generationCount);
}

} // namespace hostpulse::history
