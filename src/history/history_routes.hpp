#pragma once
// The two history routes: "/save_historical_data" replaces the history with the
// request's document, "/history" answers the history as the file holds it.
#include <asio/awaitable.hpp>

#include "history/history_store.hpp"
#include "shell/http/handler.hpp"

namespace hostpulse::history {

// Handlers over a given store (tests) ...
http::Handler saveHistoricalDataFor(HistoryStore& store);
http::Handler serveHistoricalDataFor(HistoryStore& store);

// ... and over the process's store.
asio::awaitable<void> saveHistoricalData(http::ResponseWriter& w, http::Request& r);
asio::awaitable<void> serveHistoricalData(http::ResponseWriter& w, http::Request& r);

} // namespace hostpulse::history
