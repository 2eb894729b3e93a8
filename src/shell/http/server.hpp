#pragma once
#include <string>

#include <asio/io_context.hpp>

#include "common/result.hpp"
#include "shell/http/routes.hpp"

namespace hostpulse::http {

// The io_context that runs the server, its connections and the sampler.
asio::io_context& ioContext();

// Opens a TCP listener on `address` (":" + port: all interfaces) and serves the
// process's route table until the listener fails; returns that failure. Runs the
// io_context on a few threads until then.
Status runServer(const std::string& address);

// For tests and benchmarks: serves `table` on the listener of `acceptorPort`
// ("127.0.0.1", 0 = any free port) on the given io_context; returns the port.
// The caller runs the io_context.
Result<int> startServing(asio::io_context& io, const RouteTable& table, const std::string& host, int port);

} // namespace hostpulse::http
