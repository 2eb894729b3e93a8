#include "os/net.hpp"

#include <winsock2.h>
#include <mstcpip.h>

namespace hostpulse::os {

void tuneAcceptedSocket(asio::ip::tcp::socket& socket) {
    asio::error_code ec;
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    socket.set_option(asio::socket_base::keep_alive(true), ec);
    tcp_keepalive settings{};
    settings.onoff = 1;
    settings.keepalivetime = 15000;     // ms
    settings.keepaliveinterval = 15000; // ms
    DWORD returned = 0;
    WSAIoctl(socket.native_handle(), SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned, nullptr,
             nullptr);
}

// TransmitFile takes the socket's pending writes in its own order; nothing to hold.
void holdPartialSegments(asio::ip::tcp::socket&, bool) {}

bool tryIOBeforeWaiting() { return false; }

bool eventLoopPerThread() { return false; }

bool isTemporaryAcceptError(const std::error_code& ec) {
    switch (ec.value()) {
    case WSAEMFILE:
    case WSAENOBUFS:
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAEINTR:
    case WSAEWOULDBLOCK:
    case ERROR_NETNAME_DELETED:
    // Seen under Wine when clients reset many queued connections at once
    // while descriptors are short: the listener itself is fine.
    case ERROR_UNEXP_NET_ERR: return true;
    default: return false;
    }
}

} // namespace hostpulse::os
