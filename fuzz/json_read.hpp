#pragma once
// Shared by the JSON targets: read the input onto a record that already holds
// values, and check what the reader promises.
#include <string>

#include "check.hpp"
#include "base/json/json.hpp"

namespace fuzzjson {

inline bool isSyntaxError(const std::string& message) {
    return message == "EOF" || message == "unexpected EOF" || message.starts_with("syntax error");
}

// `equal` compares two records through their written text, since the records
// themselves need not be comparable.
template <class T>
std::string text(const T& value) {
    auto written = hostpulse::json::write(value);
    FUZZ_CHECK(written.isOk()); // nothing the reader yields is unwritable
    return written.value();
}

template <class T>
void readAndCheck(std::string_view input, const T& start) {
    T target = start;
    const hostpulse::Status status = hostpulse::json::read(input, target);
    if (!status.isOk()) {
        FUZZ_CHECK(!status.message().empty());
        // A text that is not JSON leaves the target as it was.
        if (isSyntaxError(status.message())) FUZZ_CHECK(text(target) == text(start));
    }
    // Whatever was applied is written, and reads back to the same record.
    const std::string once = text(target);
    T again = start;
    const hostpulse::Status back = hostpulse::json::read(once, again);
    FUZZ_CHECK(back.isOk());
    FUZZ_CHECK(text(again) == once);
}

} // namespace fuzzjson
