#pragma once
// The history store, its lock, and the file that mirrors it.
//
// Every change to the store goes through the functions below, which keep the
// store's document text in step with it: a sample then costs the text of one
// entry instead of the whole history's, and a load of a file that holds
// exactly that text is recognised by comparing bytes instead of decoding.
#include <mutex>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "history/history_data.hpp"
#include "history/history_file.hpp"

namespace hostpulse::history {

// The process has one, owned by the app.
struct HistoryStore {
    std::mutex historicalDataLock;
    HistoricalData historicalData; // read freely under the lock; change only through the functions below
    std::string path = kHistoryPath;

    // The file's text for historicalData, line feed included, unless the store
    // holds a value the writer refuses (then documentError says why).
    std::string document = "{\"historical_data\":null}\n";
    std::optional<std::string> documentError;
};

// The functions below expect the caller to hold historicalDataLock.

// Appends one sample; an absent list becomes a list of this one entry.
void appendHistoryEntry(HistoryStore& store, HistoryEntry entry);

// Replaces the list as a whole, absent or present as given.
void replaceHistory(HistoryStore& store, HistoricalData data);

// Rewrites the file with the whole store: open for reading and writing,
// created 0666 and cut to length 0, one write, close. Never changes the store.
Status saveHistoricalDataToFile(HistoryStore& store);

// Decodes the file's first JSON value onto the store in its current state.
// A missing or unreadable file, or a document that is empty, cut short or
// malformed, leaves the store as it was; a value of the wrong kind is skipped,
// the rest applied, and the load then fails.
Status loadHistoricalDataFromFile(HistoryStore& store);

// The document for the store as it is now, or why it cannot be written.
Result<std::string> historyDocument(const HistoryStore& store);

} // namespace hostpulse::history
