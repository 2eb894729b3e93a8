// A minute's process lists as the store keeps them (archive/process_lists).
// Two properties on every input:
// - as a row's bytes read from disk: decoding never reads past the end, and
//   what it decodes codes again, in no more bytes, to what decodes the same;
// - as lists to store (each process 21 bytes of pid, name, CPU and memory,
//   the first byte splitting them between the two lists): they read back
//   exactly.
#include <cstring>

#include "archive/process_lists.hpp"
#include "check.hpp"

using namespace hostpulse::archive;

namespace {

void asRow(const std::uint8_t* data, std::size_t size) {
    StoredLists lists;
    const hostpulse::Status status = decodeProcessLists(asText(data, size), lists);
    if (!status) {
        FUZZ_CHECK(!status.message().empty());
        return;
    }
    const std::string again = encodeProcessLists(lists);
    FUZZ_CHECK(again.size() <= size);
    StoredLists back;
    FUZZ_CHECK(decodeProcessLists(again, back));
    FUZZ_CHECK(back == lists);
}

void asLists(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::size_t split = data[0];
    StoredLists lists;
    for (std::size_t at = 1; at + 21 <= size; at += 21) {
        StoredProcess p;
        std::memcpy(&p.pid, data + at, 4);
        std::memcpy(&p.nameId, data + at + 4, 8);
        std::uint32_t cpu = 0;
        std::memcpy(&cpu, data + at + 12, 1); // small shares, as the lists hold
        p.cpuHundredths = static_cast<std::int64_t>(cpu) - 64;
        std::memcpy(&p.memoryBytes, data + at + 13, 8);
        (lists.byCpu.size() < split ? lists.byCpu : lists.byMemory).push_back(p);
    }
    StoredLists back;
    FUZZ_CHECK(decodeProcessLists(encodeProcessLists(lists), back));
    FUZZ_CHECK(back == lists);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    asRow(data, size);
    asLists(data, size);
    return 0;
}
