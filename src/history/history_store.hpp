#pragma once
// The history store, its lock, and the file that mirrors it.
//
// The store keeps its samples packed (sample_list.hpp) and remembers the
// file's stamp as it left it: while the file still has that stamp, a load
// would change nothing and is skipped, and a sample's save writes only the
// new entry over the document's closing "]}" instead of the whole file.
// Every doubt falls back to the whole rewrite, which gives the same bytes.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "history/history_data.hpp"
#include "history/history_file.hpp"
#include "history/sample_list.hpp"
#include "os/file_io.hpp"

namespace hostpulse::history {

// What the store knows of the file.
struct FileState {
    std::optional<os::FileStamp> stamp; // the file as the store last left it
    bool matchesStore = false;          // with that stamp it decodes to exactly the store
    bool holdsDocument = false;         // with that stamp it holds exactly the document of...
    bool present = false;               // ...a list present or absent, and
    std::size_t samples = 0;            // ...its first this many samples
};

// The process has one, owned by the app.
struct HistoryStore {
    std::mutex historicalDataLock;
    SampleList historicalData; // read freely under the lock; change only through the functions below
    std::string path = kHistoryPath;
    FileState file;
    // The sampler keeps at most this many samples (and an eighth more between
    // trims); 0: no bound. Set before sampling starts.
    std::size_t maxSamples = 0;
    // Bytes handed to the file by all saves so far.
    std::uint64_t bytesWritten = 0;

    // For clients that fetch only what is new: the list's generation changes
    // whenever it is replaced rather than appended to or trimmed, and within
    // one generation the sample at index i has the sequence number first + i.
    std::string generationBase; // tells this process's generations from another's
    std::uint64_t generationCount = 0;
    std::uint64_t first = 0;

    HistoryStore();
};

// The functions below expect the caller to hold historicalDataLock.

// Appends one sample; an absent list becomes a list of this one entry.
void appendHistoryEntry(HistoryStore& store, const HistoryEntry& entry);

// Replaces the list as a whole, absent or present as given.
void replaceHistory(HistoryStore& store, const HistoricalData& data);

// Drops the oldest samples beyond `bound`, but only once the list holds more
// than `bound` plus an eighth, so that whole rewrites stay rare. 0 means no bound.
// Returns whether anything was dropped.
bool trimHistory(HistoryStore& store, std::size_t bound);

// Saves the store into the file: the new entries in place when the file is
// still the document this store last wrote, else the whole rewrite (open for
// reading and writing, created 0666 and cut to length 0, one write, close).
// The bytes on disk are the same either way. Never changes the list.
Status saveHistoricalDataToFile(HistoryStore& store);

// Decodes the file's first JSON value onto the store in its current state.
// A missing or unreadable file, or a document that is empty, cut short or
// malformed, leaves the store as it was; a value of the wrong kind is skipped,
// the rest applied, and the load then fails. A file that still has the stamp
// of the store's last save or load is not read again.
Status loadHistoricalDataFromFile(HistoryStore& store);

// The document for the store as it is now, or why it cannot be written.
Result<std::string> historyDocument(const HistoryStore& store);

// The same document for an answer: read from the file when the file holds
// exactly it (and is still unchanged after the read), which costs less than
// forming it anew; else formed.
Result<std::string> historyAnswer(const HistoryStore& store);

// The list as the document record.
HistoricalData historyData(const HistoryStore& store);

// The current generation's id.
std::string historyGeneration(const HistoryStore& store);

} // namespace hostpulse::history
