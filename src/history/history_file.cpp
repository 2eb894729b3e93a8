/*
 * Removes the file at the fixed history path and turns any error into a log line, returning
 * nothing.
 */
#include "history/history_file.hpp"

#include "runtime/log.hpp"
#include "os/file_io.hpp"

namespace hostpulse::history {

void removeHistoricalDataFile() {
    os::RemoveOutcome outcome = os::removePath(kHistoryPath);
    if (outcome.error) log::print("Failed to remove historical data file: " + *outcome.error + "\n");
}

} // namespace hostpulse::history
