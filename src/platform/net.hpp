#pragma once
// Socket settings and failure classes that differ between systems.
#include <system_error>

#include <asio/ip/tcp.hpp>

namespace hostpulse::platform {

// Nagle off; TCP keep-alive probes with a period of 15 seconds.
void tuneAcceptedSocket(asio::ip::tcp::socket& socket);

// Whether an accept failure is temporary (out of descriptors or buffers, a
// connection aborted before it was accepted), so accepting should be retried.
bool isTemporaryAcceptError(const std::error_code& ec);

} // namespace hostpulse::platform
