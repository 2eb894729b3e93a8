#pragma once
#include <functional>
#include <mutex>
#include <string>

#include <asio/io_context.hpp>

#include "base/result.hpp"
#include "http/limits.hpp"
#include "http/routes.hpp"

namespace hostpulse::http {

// Asks a runServer to end, from any thread (requestServerStop).
struct ServerStop {
    std::mutex lock;
    bool requested = false;
    // Set by runServer while its listener is open.
    std::function<void()> closeListener;
};

// Ends the runServer that was handed `stop`: its listener closes, its
// io_context stops, and it returns success. Asked before the listener is open,
// runServer ends as soon as it has opened it.
void requestServerStop(ServerStop& stop);

// Opens a TCP listener on `address` (":" + port: all interfaces) and serves
// `table` until the listener fails (returns that failure) or `stop` is asked
// (returns success). Runs `io` on a few threads until then (whatever else was
// spawned on it runs with it), and stops it at the end. `onListening` is
// called once the listener is open, before the first connection is taken.
// `limits` are the connections' deadlines and limits (by default none).
Status runServer(asio::io_context& io, const RouteTable& table, const std::string& address, ServerStop* stop = nullptr,
                 const std::function<void()>& onListening = {}, const ConnectionLimits& limits = {});

// Serves `table` on a listener at `host`:`port` (0 = any free port) on `io`,
// which the caller runs; returns the port.
Result<int> startServing(asio::io_context& io, const RouteTable& table, const std::string& host, int port,
                         const ConnectionLimits& limits = {});

} // namespace hostpulse::http
