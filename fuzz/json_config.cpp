// The JSON reader decoding onto the configuration.
#include "json_read.hpp"
#include "app/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzjson::readAndCheck(asText(data, size), hostpulse::Config{8080, 1, 5});
    return 0;
}
