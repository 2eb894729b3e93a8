#pragma once
// The process-wide log on standard error. Each entry is one line:
// "YYYY/MM/DD HH:MM:SS message", local time; a line feed is added only when the
// message lacks one. Entries are written whole under one lock.
#include <cstdio>
#include <string>
#include <string_view>

#include "os/clock.hpp"

namespace hostpulse {
struct RotatingLog;
}

namespace hostpulse::log {

// The line of one entry, with its line feed.
std::string formatEntry(const CivilTime& when, std::string_view message);

// Writes one entry stamped with the current local time.
void print(std::string_view message);

// Writes one entry, then ends the process with exit status 1.
[[noreturn]] void fatal(std::string_view message);

// Where entries go (standard error unless a test redirects it). Returns the previous sink.
std::FILE* setSink(std::FILE* sink);

// Sends the log's entries and the console's lines alike to `file` (a service's
// log) rather than to their sinks; nullptr: back to the sinks.
void routeToFile(RotatingLog* file);

} // namespace hostpulse::log

namespace hostpulse::console {

// A plain line on standard output (no date, no time), written whole and flushed.
void print(std::string_view text);

// Where console lines go (standard output unless a service redirects them to
// its log file). Returns the previous sink.
std::FILE* setSink(std::FILE* sink);

} // namespace hostpulse::console
