#pragma once
// GET /readings/range and GET /readings/processes. Parameters are checked on
// the connection's thread; the reading runs on `lane`, off the I/O threads.
#include <asio/thread_pool.hpp>

#include "archive/store.hpp"
#include "http/handler.hpp"

namespace hostpulse::archive {

http::Handler rangeHandler(Store& store, asio::thread_pool& lane);
http::Handler processesHandler(Store& store, asio::thread_pool& lane);

} // namespace hostpulse::archive
