#pragma once
// Parsing of a request head (request line and header fields), and the raw
// replies the server writes when a request cannot be read.
#include <cstdint>
#include <string>
#include <string_view>

#include "http/request.hpp"

namespace hostpulse::http {

// Request line plus header fields may take this many bytes, and a little slack.
constexpr std::size_t kMaxHeaderBytes = 1048576;
constexpr std::size_t kHeaderSlack = 4096;

enum class HeadError {
    None,
    BadRequest,                  // "400 Bad Request"
    MissingHost,                 // "missing required Host header"
    MalformedHost,               // "malformed Host header"
    InvalidHeaderName,           // "invalid header name"
    UnsupportedTransferEncoding, // 501
    UnsupportedVersion,          // 505
    HeaderTooLarge,              // 431
    // Beyond the head, from the server's optional limits:
    RequestTimeout, // 408, the request did not arrive in time
    BodyTooLarge,   // 413, the body is beyond the limit
};

enum class BodyKind { None, Length, Chunked };

struct ParsedHead {
    HeadError error = HeadError::None;
    Request request;
    BodyKind bodyKind = BodyKind::None;
    std::int64_t contentLength = 0;
};

// Where the head that starts `data` ends: the offset just past its empty line,
// or npos when it is not complete yet. Leading empty lines are skipped over.
std::size_t findHeadEnd(std::string_view data, std::size_t& scanFrom);

// Parses a complete head (as delimited by findHeadEnd).
ParsedHead parseRequestHead(std::string_view head);

// The exact bytes of the raw reply for a head that could not be read.
std::string rawErrorReply(HeadError error);

// The status code that rawErrorReply(error) carries.
int rawErrorStatus(HeadError error);

} // namespace hostpulse::http
