#pragma once
// Deadlines and limits a server may put on its connections. All off by
// default: a connection then waits for its client as long as the client likes.
#include <chrono>
#include <cstdint>

namespace hostpulse::http {

struct ConnectionLimits {
    // From a request's start (its first byte; the connection's start for the
    // first request) until its head has arrived. 0: no deadline.
    std::chrono::milliseconds headerTimeout{0};
    // A kept-alive connection waiting for the first byte of its next request. 0: none.
    std::chrono::milliseconds idleTimeout{0};
    // From the first read of a request's body until all of it has arrived. 0: none.
    std::chrono::milliseconds bodyTimeout{0};
    // A larger declared (or, chunked, received) request body gets 413. 0: no limit.
    std::int64_t maxBodyBytes = 0;
    // Open connections from one client address; a further one is closed at once. 0: no limit.
    std::int64_t maxConnectionsPerClient = 0;

    // Whether any deadline is set, so connections need a timer at all.
    bool anyDeadline() const { return headerTimeout.count() > 0 || idleTimeout.count() > 0 || bodyTimeout.count() > 0; }
};

} // namespace hostpulse::http
