#include "history/history_file.hpp"

#include "common/log.hpp"
#include "platform/file_io.hpp"

namespace hostpulse::history {

void removeHistoricalDataFile() {
    platform::RemoveOutcome outcome = platform::removePath(kHistoryPath);
    if (outcome.error) log::print("Failed to remove historical data file: " + *outcome.error + "\n");
}

} // namespace hostpulse::history
