#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// The event loops a runServer runs beside the io_context it is handed, where
// the system's event loop is best run one per thread (os::eventLoopPerThread):
// connections are handed to the loops in turn. Kept by the caller, so they
// outlive runServer: work a connection started off the I/O threads (a
// blocking call) may still hand its completion to the loop it ran on after
// runServer has returned, until the caller has waited for that work.
struct ServerLoops {
    std::vector<std::unique_ptr<asio::io_context>> extra;
};

// Ends the runServer that was handed `stop`: its listener closes, its
// io_context stops, and it returns success. Asked before the listener is open,
// runServer ends as soon as it has opened it.
void requestServerStop(ServerStop& stop);

// Opens a TCP listener on `address` (":" + port: all interfaces) and serves
// `table` until the listener fails (returns that failure) or `stop` is asked
// (returns success). Serves on a few threads until then: either all of them
// run `io`, or `io` runs on the calling thread and each other thread runs a
// loop of `loops` (whatever else was spawned on `io` runs with it). Stops
// them all at the end. `onListening` is called once the listener is open,
// before the first connection is taken. `limits` are the connections'
// deadlines and limits (by default none). Without `loops`, runServer makes
// its own, which end with it: only for callers that start no blocking work.
Status runServer(asio::io_context& io, const RouteTable& table, const std::string& address, ServerStop* stop = nullptr,
                 const std::function<void()>& onListening = {}, const ConnectionLimits& limits = {},
                 ServerLoops* loops = nullptr);

// Serves `table` on a listener at `host`:`port` (0 = any free port) on `io`,
// which the caller runs; returns the port.
Result<int> startServing(asio::io_context& io, const RouteTable& table, const std::string& host, int port,
                         const ConnectionLimits& limits = {});

} // namespace hostpulse::http
