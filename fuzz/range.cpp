// The Range header against a file size, and the multipart plan the static
// site builds from what it yields.
#include <charconv>
#include <string>

#include "check.hpp"
#include "http/static/ranges.hpp"

using namespace hostpulse::staticsite;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // "<file size>\n<header value>"; files are far below 2^53 bytes.
    const std::string_view in = asText(data, size);
    const std::size_t nl = in.find('\n');
    if (nl == std::string_view::npos) return 0;
    std::int64_t fileSize = 0;
    std::from_chars(in.data(), in.data() + nl, fileSize);
    if (fileSize < 0 || fileSize > (std::int64_t{1} << 53)) return 0;
    const std::string_view header = in.substr(nl + 1);

    const ParsedRanges parsed = parseRange(header, fileSize);
    if (parsed.outcome != RangeOutcome::Ranges) {
        FUZZ_CHECK(parsed.ranges.empty());
        return 0;
    }
    std::int64_t asked = 0;
    for (const ByteRange& r : parsed.ranges) {
        FUZZ_CHECK(r.start >= 0 && r.length >= 1 && r.start < fileSize);
        FUZZ_CHECK(r.length <= fileSize - r.start);
        const std::string cr = contentRange(r, fileSize);
        FUZZ_CHECK(cr == "bytes " + std::to_string(r.start) + "-" + std::to_string(r.start + r.length - 1) + "/" +
                             std::to_string(fileSize));
        asked += r.length;
    }
    // The site sends the whole file when more than the file is asked for.
    if (parsed.ranges.size() < 2 || asked > fileSize || parsed.ranges.size() > 64) return 0;
    const MultipartPlan plan = planMultipart(parsed.ranges, fileSize, "text/plain; charset=utf-8",
                                             std::string(60, 'a'));
    FUZZ_CHECK(plan.heads.size() == parsed.ranges.size());
    std::int64_t length = static_cast<std::int64_t>(plan.tail.size());
    for (std::size_t i = 0; i < plan.heads.size(); ++i) {
        length += static_cast<std::int64_t>(plan.heads[i].size()) + parsed.ranges[i].length;
    }
    FUZZ_CHECK(plan.length == length);
    return 0;
}
