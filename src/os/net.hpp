#pragma once
// Socket settings and failure classes that differ between systems.
#include <system_error>

#include <asio/ip/tcp.hpp>

namespace hostpulse::os {

// Nagle off; TCP keep-alive probes with a period of 15 seconds.
void tuneAcceptedSocket(asio::ip::tcp::socket& socket);

// Holds back partial segments while `on` (a response's head waiting for the
// file that follows it, so both leave in full segments); turning it off sends
// what is held. A no-op where the system has no such setting.
void holdPartialSegments(asio::ip::tcp::socket& socket, bool on);

// Whether reads and writes on a connected socket are tried at once, in
// non-blocking mode, before waiting for readiness. Worth it with a readiness
// loop (epoll); with completion ports the overlapped operations alone are the
// sound way, and mixing in synchronous calls breaks under Wine.
bool tryIOBeforeWaiting();

// Whether a server spreads its connections over event loops of its own, one
// per serving thread, each connection staying on one loop (a readiness loop,
// epoll: threads sharing one would hand each other every ready socket), rather
// than running one loop on all its threads (a completion port already hands
// each completion to whichever thread is free).
bool eventLoopPerThread();

// Whether an accept failure is temporary (out of descriptors or buffers, a
// connection aborted before it was accepted), so accepting should be retried.
bool isTemporaryAcceptError(const std::error_code& ec);

} // namespace hostpulse::os
