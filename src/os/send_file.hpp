#pragma once
// Sends part of an open file on a connected socket without copying it through
// the process: the system moves the bytes from the file to the socket itself.
#include <cstdint>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "base/result.hpp"
#include "os/files.hpp"

namespace hostpulse::os {

// Sends up to `count` bytes of `file` from byte `offset` on `socket`, waiting
// on the socket's event loop whenever it takes no more for now. Returns the
// bytes sent: fewer than `count` only when the file ends sooner (it was cut
// while being sent). Fails when the socket does. The file's own position is
// neither used nor moved.
asio::awaitable<Result<std::int64_t>> sendFileSlice(asio::ip::tcp::socket& socket, const FileHandle& file,
                                                    std::int64_t offset, std::int64_t count);

} // namespace hostpulse::os
