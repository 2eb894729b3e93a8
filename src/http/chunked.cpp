/*
 * Decodes a chunked body as it arrives, in pieces cut at any byte. Each chunk takes the decoder
 * from Size through Data and DataEnd back to Size; a chunk of size 0 leads to Trailer, and an
 * empty line there to Done. State, partial line and bytes left in the chunk persist between calls,
 * so the caller drops the returned number of input bytes and passes on what follows. Once an error
 * is set, decode consumes nothing more.
 */
#include "http/chunked.hpp"

#include <cstring>

#include "http/syntax.hpp"

namespace hostpulse::http {
namespace {

// Reads the hexadecimal size and ignores an extension after ';': "1a;x=y" gives 1 * 16 + 10 = 26.
// Without a semicolon, substr takes the whole line.
bool parseChunkSize(std::string_view line, std::uint64_t& size) {
    size_t semi = line.find(';');
    std::string_view digits = trimBlanks(line.substr(0, semi));
    if (digits.empty() || digits.size() > 15) return false; // keeps sizes below 2^60
    std::uint64_t v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * 16 + static_cast<std::uint64_t>(d);
    }
    size = v;
    return true;
}

} // namespace

std::size_t ChunkedDecoder::decode(std::string_view in, char* out, std::size_t outCap, std::size_t& produced) {
    produced = 0;
    size_t pos = 0;
    while (pos < in.size() && state != State::Done && !error) {
        switch (state) {
        case State::Size:
        case State::Trailer: {
            size_t lf = in.find('\n', pos);
            size_t end = lf == std::string_view::npos ? in.size() : lf;
            line.append(in.substr(pos, end - pos));
            pos = lf == std::string_view::npos ? in.size() : lf + 1;
            // Tested before the line feed is looked at, so a line that never ends cannot grow
            // without bound across calls.
            if (line.size() > kMaxLine) {
                error = "chunked body: line too long";
                break;
            }
            // No line feed yet: the part read so far stays in `line` for the next call to
            // complete.
            if (lf == std::string_view::npos) break;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (state == State::Size) {
                if (!parseChunkSize(line, remaining)) {
                    error = "chunked body: invalid chunk size";
                    break;
                }
                state = remaining == 0 ? State::Trailer : State::Data;
            } else if (line.empty()) {
                // Trailer fields before the empty line are read and dropped.
                state = State::Done;
            }
            line.clear();
            break;
        }
        case State::Data: {
            // The output is full but the chunk is not finished; `remaining` keeps the place for
            // the next call.
            if (produced == outCap) return pos;
            std::size_t n = in.size() - pos;
            if (n > remaining) n = static_cast<std::size_t>(remaining);
            if (n > outCap - produced) n = outCap - produced;
            std::memcpy(out + produced, in.data() + pos, n);
            produced += n;
            pos += n;
            remaining -= n;
            if (remaining == 0) state = State::DataEnd;
            break;
        }
        // `line` is empty on entry, cleared after the size line. A lone "\r" is kept, since its
        // "\n" may come only with the next call.
        case State::DataEnd: {
            // "\r\n" (or a bare "\n") after the chunk's data
            line.push_back(in[pos++]);
            if (line == "\n" || line == "\r\n") {
                line.clear();
                state = State::Size;
            } else if (line != "\r") {
                error = "chunked body: missing line break after chunk data";
            }
            break;
        }
        case State::Done: break;
        }
    }
    return pos;
}

} // namespace hostpulse::http
