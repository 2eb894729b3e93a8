#pragma once
// What the store's own files share among themselves.
#include "archive/store.hpp"

namespace hostpulse::archive::detail {

// A minute point of the file into the hour accumulator (store_record.cpp).
void replayMinute(Store& store, SeriesState& s, std::int64_t minute, double min, double avg, double max);

// Opens the file for writing (moving a bad one aside) and loads what the
// memory needs of it; leaves store.writer closed on failure (store_open.cpp).
Status openFile(Store& store);

// Logs `line` through the settings.
void say(const Store& store, const std::string& line);

} // namespace hostpulse::archive::detail
