/*
 * Sets TCP options on connections through asio and plain setsockopt calls, and sorts accept errors
 * into passing and lasting ones for the platform.
 */
#include "os/net.hpp"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace hostpulse::os {

void tuneAcceptedSocket(asio::ip::tcp::socket& socket) {
    asio::error_code ec;
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    socket.set_option(asio::socket_base::keep_alive(true), ec);
    const int fd = socket.native_handle();
    // Seconds: an idle connection is first probed after 15, then every 15 while no answer comes.
    int period = 15;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &period, sizeof period);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &period, sizeof period);
}

// Turning it off sends whatever partial segment is still held.
void holdPartialSegments(asio::ip::tcp::socket& socket, bool on) {
    const int value = on ? 1 : 0;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

bool tryIOBeforeWaiting() { return true; }

bool eventLoopPerThread() { return true; }

bool isTemporaryAcceptError(const std::error_code& ec) {
    switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EINTR:
    case EAGAIN:
    case EPROTO:
    // The numbers are errno values, so an equal number from another category does not count.
    case EPERM: return ec.category() == asio::error::get_system_category();
    default: return false;
    }
}

} // namespace hostpulse::os
