// The request head: where it ends, found over input that arrives in pieces as
// the server reads it, and what it holds.
#include <string>

#include "check.hpp"
#include "http/parser.hpp"
#include "http/syntax.hpp"

using namespace hostpulse::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte sets the size of the pieces the input arrives in.
    const std::size_t piece = static_cast<std::size_t>(data[0] % 16) + 1;
    const std::string_view all = asText(data + 1, size - 1);

    std::size_t scanFrom = 0;
    const std::size_t whole = findHeadEnd(all, scanFrom);
    FUZZ_CHECK(whole == std::string_view::npos || (whole <= all.size() && all[whole - 1] == '\n'));

    // Fed piece by piece, with the scan position carried over, the end must be
    // the one found over the whole input.
    scanFrom = 0;
    std::size_t end = std::string_view::npos;
    for (std::size_t have = std::min(piece, all.size());; have = std::min(have + piece, all.size())) {
        end = findHeadEnd(all.substr(0, have), scanFrom);
        FUZZ_CHECK(scanFrom <= have);
        if (end != std::string_view::npos || have == all.size()) break;
    }
    FUZZ_CHECK(end == whole);

    ParsedHead parsed = parseRequestHead(whole == std::string_view::npos ? all : all.substr(0, whole));
    if (parsed.error != HeadError::None) {
        FUZZ_CHECK(!rawErrorReply(parsed.error).empty());
        return 0;
    }
    const Request& r = parsed.request;
    FUZZ_CHECK(isToken(r.method));
    FUZZ_CHECK(!r.target.empty());
    FUZZ_CHECK(r.protoMajor >= 0 && r.protoMinor >= 0);
    FUZZ_CHECK(parsed.contentLength >= 0);
    FUZZ_CHECK((parsed.bodyKind == BodyKind::Length) == (parsed.contentLength > 0));
    return 0;
}
