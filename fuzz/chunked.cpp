// The chunked body decoder: fed in pieces into a small buffer, as the body
// reader drives it, it must decode exactly what it decodes in one go.
#include <string>
#include <vector>

#include "check.hpp"
#include "http/chunked.hpp"

using namespace hostpulse::http;

namespace {

struct Outcome {
    std::string body;
    std::size_t consumed = 0;
    bool done = false;
    bool failed = false;
};

Outcome run(std::string_view in, std::size_t piece, std::size_t cap) {
    Outcome o;
    ChunkedDecoder d;
    std::vector<char> buf(cap);
    std::size_t offered = 0; // bytes handed to the decoder so far
    while (!d.done() && !d.error) {
        if (o.consumed == offered) {
            if (offered == in.size()) break;
            offered = std::min(offered + piece, in.size());
        }
        std::size_t produced = 0;
        const std::string_view have = in.substr(o.consumed, offered - o.consumed);
        const std::size_t used = d.decode(have, buf.data(), cap, produced);
        FUZZ_CHECK(used <= have.size());
        FUZZ_CHECK(produced <= cap);
        // No progress at all is only allowed when there is nothing left to offer.
        if (used == 0 && produced == 0 && !d.done() && !d.error) FUZZ_CHECK(have.empty());
        o.body.append(buf.data(), produced);
        o.consumed += used;
    }
    o.done = d.done();
    o.failed = d.error.has_value();
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t piece = static_cast<std::size_t>(data[0] % 32) + 1;
    const std::size_t cap = static_cast<std::size_t>(data[1] % 32) + 1;
    const std::string_view in = asText(data + 2, size - 2);

    const Outcome whole = run(in, in.size() + 1, in.size() + 1);
    const Outcome pieces = run(in, piece, cap);
    FUZZ_CHECK(whole.done == pieces.done);
    FUZZ_CHECK(whole.failed == pieces.failed);
    FUZZ_CHECK(whole.body == pieces.body);
    if (whole.done) FUZZ_CHECK(whole.consumed == pieces.consumed);
    FUZZ_CHECK(whole.body.size() <= in.size());
    return 0;
}
