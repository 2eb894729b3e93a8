#pragma once
#include <string>

#include <asio/io_context.hpp>

#include "base/result.hpp"
#include "http/routes.hpp"

namespace hostpulse::http {

// Opens a TCP listener on `address` (":" + port: all interfaces) and serves
// `table` until the listener fails; returns that failure. Runs `io` on a few
// threads until then (whatever else was spawned on it runs with it).
Status runServer(asio::io_context& io, const RouteTable& table, const std::string& address);

// Serves `table` on a listener at `host`:`port` (0 = any free port) on `io`,
// which the caller runs; returns the port.
Result<int> startServing(asio::io_context& io, const RouteTable& table, const std::string& host, int port);

} // namespace hostpulse::http
