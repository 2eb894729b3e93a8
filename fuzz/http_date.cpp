// HTTP dates in their three forms: a date that is read is a real one, and
// reads back the same from the form the server writes.
#include <string>

#include "check.hpp"
#include "base/http_date.hpp"
#include "base/http_date_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<std::int64_t> seconds = hostpulse::parseHTTPDate(asText(data, size));
    if (!seconds) return 0;
    const std::string imf = hostpulse::formatHTTPDate(*seconds);
    FUZZ_CHECK(hostpulse::parseHTTPDate(imf) == seconds);
    return 0;
}
