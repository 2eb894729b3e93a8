#include "runtime/log.hpp"

#include <cstdlib>
#include <mutex>

#include "runtime/rotating_log.hpp"

namespace hostpulse {
namespace {

// A service's log file, when set: it takes the log's and the console's lines.
// Set under both their locks; read under either.
RotatingLog*& routedFile() {
    static RotatingLog* file = nullptr;
    return file;
}

} // namespace
} // namespace hostpulse

namespace hostpulse::log {
namespace {

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

std::FILE*& currentSink() {
    static std::FILE* sink = stderr;
    return sink;
}

void writeWhole(std::string_view line) {
    std::lock_guard<std::mutex> lock(logMutex());
    if (RotatingLog* file = routedFile()) {
        writeToRotatingLog(*file, line);
        return;
    }
    std::FILE* sink = currentSink();
    // A log or console that can't be written to has nowhere to say so: the line is dropped.
    (void)std::fwrite(line.data(), 1, line.size(), sink);
    (void)std::fflush(sink);
}

} // namespace

std::string formatEntry(const CivilTime& when, std::string_view message) {
    std::string line;
    line.reserve(20 + message.size() + 1);
    appendZeroPadded(line, when.year, 4);
    line.push_back('/');
    appendZeroPadded(line, when.month, 2);
    line.push_back('/');
    appendZeroPadded(line, when.day, 2);
    line.push_back(' ');
    appendZeroPadded(line, when.hour, 2);
    line.push_back(':');
    appendZeroPadded(line, when.minute, 2);
    line.push_back(':');
    appendZeroPadded(line, when.second, 2);
    line.push_back(' ');
    line.append(message);
    if (message.empty() || message.back() != '\n') line.push_back('\n');
    return line;
}

void print(std::string_view message) { writeWhole(formatEntry(os::localTime(os::unixNow()), message)); }

void fatal(std::string_view message) {
    print(message);
    (void)std::fflush(stdout); // as above: nowhere to report a failure

    std::_Exit(1);
}

std::FILE* setSink(std::FILE* sink) {
    std::lock_guard<std::mutex> lock(logMutex());
    std::FILE* previous = currentSink();
    currentSink() = sink;
    return previous;
}

} // namespace hostpulse::log

namespace hostpulse::console {
namespace {

std::mutex& consoleMutex() {
    static std::mutex m;
    return m;
}

std::FILE*& currentSink() {
    static std::FILE* sink = stdout;
    return sink;
}

} // namespace

void print(std::string_view text) {
    std::lock_guard<std::mutex> lock(consoleMutex());
    if (RotatingLog* file = routedFile()) {
        writeToRotatingLog(*file, text);
        return;
    }
    std::FILE* sink = currentSink();
    (void)std::fwrite(text.data(), 1, text.size(), sink); // dropped if it can't be written, as a log line
    (void)std::fflush(sink);
}

std::FILE* setSink(std::FILE* sink) {
    std::lock_guard<std::mutex> lock(consoleMutex());
    std::FILE* previous = currentSink();
    currentSink() = sink;
    return previous;
}

} // namespace hostpulse::console

namespace hostpulse::log {

void routeToFile(RotatingLog* file) {
    std::scoped_lock both(logMutex(), console::consoleMutex());
    routedFile() = file;
}

} // namespace hostpulse::log
