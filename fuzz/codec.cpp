// The store's block codec. Two properties on every input:
// - as a block read from disk ("<count: 2 bytes, little-endian><block bytes>"):
//   decoding never reads past the end, leaves the output alone when it fails,
//   and what it decodes encodes again to a block that decodes the same;
// - as values to store (a small program of runs, small and large differences,
//   raw 64-bit values): every prefix of the growing block decodes to the values
//   appended so far.
#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/codec.hpp"
#include "check.hpp"

using namespace hostpulse::archive;

namespace {

std::vector<std::int64_t> decoded(std::string_view bytes, std::size_t count) {
    std::vector<std::int64_t> out = {-7};
    const hostpulse::Status status = decodeBlock(bytes, count, out);
    if (!status) {
        FUZZ_CHECK(out.size() == 1 && out[0] == -7);
        FUZZ_CHECK(!status.message().empty());
        return {};
    }
    FUZZ_CHECK(out.size() == count + 1 && out[0] == -7);
    out.erase(out.begin());
    return out;
}

void asBlock(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    const std::size_t count = data[0] | (std::size_t{data[1]} << 8);
    const std::string_view bytes = asText(data + 2, size - 2);
    const std::vector<std::int64_t> values = decoded(bytes, count);
    if (values.empty()) return;
    BlockEncoder again;
    for (const auto v : values) appendValue(again, v);
    FUZZ_CHECK(again.count == count);
    FUZZ_CHECK(decoded(again.bytes, count) == values);
}

void asValues(const std::uint8_t* data, std::size_t size) {
    std::vector<std::int64_t> values;
    std::int64_t last = 0;
    for (std::size_t at = 0; at < size && values.size() < 4096;) {
        const std::uint8_t op = data[at++];
        const std::size_t arg = (op >> 2) + 1;
        switch (op & 3) {
        case 0: // a run of the last value
            values.insert(values.end(), arg * arg, last);
            break;
        case 1: // a small difference
            last = static_cast<std::int64_t>(static_cast<std::uint64_t>(last) + arg - 32);
            values.push_back(last);
            break;
        case 2: { // a raw value
            std::uint64_t raw = 0;
            const std::size_t n = std::min<std::size_t>(8, size - at);
            std::memcpy(&raw, data + at, n);
            at += n;
            last = static_cast<std::int64_t>(raw);
            values.push_back(last);
            break;
        }
        default: // a difference of a few bytes
            std::uint32_t raw = 0;
            const std::size_t n = std::min<std::size_t>(arg % 4 + 1, size - at);
            std::memcpy(&raw, data + at, n);
            at += n;
            last = static_cast<std::int64_t>(static_cast<std::uint64_t>(last) + static_cast<std::int32_t>(raw));
            values.push_back(last);
            break;
        }
    }
    BlockEncoder block;
    for (std::size_t i = 0; i < values.size(); ++i) {
        appendValue(block, values[i]);
        // Every prefix while the block is short; then now and then.
        if (i < 64 || i % 61 == 0 || i + 1 == values.size()) {
            const std::vector<std::int64_t> out = decoded(block.bytes, block.count);
            FUZZ_CHECK(out.size() == i + 1);
            FUZZ_CHECK(std::equal(out.begin(), out.end(), values.begin()));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    asBlock(data, size);
    asValues(data, size);
    return 0;
}
