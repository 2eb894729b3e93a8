#pragma once
// A request as the handlers see it.
#include <cstddef>
#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "base/result.hpp"
#include "http/headers.hpp"

namespace hostpulse::http {

class BodyReader;

struct Request {
    std::string method;
    std::string target;   // the request target as sent
    std::string path;     // its path, percent-decoded
    std::string rawQuery; // what follows "?", as sent
    int protoMajor = 1;
    int protoMinor = 1;
    Headers header;             // canonical names
    std::string remoteAddr;     // client address, "host:port"
    BodyReader* body = nullptr; // set while the handler runs

    bool protoAtLeast(int major, int minor) const {
        return protoMajor > major || (protoMajor == major && protoMinor >= minor);
    }
};

// Reads up to `size` bytes of the request body into `buf`; 0 means the body has ended.
asio::awaitable<Result<std::size_t>> readBody(Request& r, char* buf, std::size_t size);

// Reads the whole request body.
asio::awaitable<Result<std::string>> readWholeBody(Request& r);

} // namespace hostpulse::http
