#pragma once
// Incremental decoder of a chunked request body: chunk sizes in hexadecimal
// (extensions ignored), data, and the trailer section, which is dropped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hostpulse::http {

struct ChunkedDecoder {
    enum class State { Size, Data, DataEnd, Trailer, Done };
    static constexpr std::size_t kMaxLine = 4096;

    State state = State::Size;
    std::uint64_t remaining = 0;
    std::string line; // a size or trailer line in progress
    std::optional<std::string> error;

    // Consumes bytes of `in` and writes body bytes to `out` (at most `outCap`).
    // Returns the number of input bytes consumed; `produced` is set to the body
    // bytes written. Stops at the end of the body, on error, or when `out` is full.
    std::size_t decode(std::string_view in, char* out, std::size_t outCap, std::size_t& produced);

    bool done() const { return state == State::Done; }
};

} // namespace hostpulse::http
