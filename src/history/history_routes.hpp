#pragma once
// The two history routes: "/save_historical_data" replaces the history with the
// request's document, "/history" answers the history as the file holds it.
#include <asio/thread_pool.hpp>

#include "history/history_store.hpp"
#include "http/handler.hpp"

namespace hostpulse::history {

// The handlers over `store`; their file work runs on `lane`, the history's own
// worker pool.
http::Handler saveHistoricalData(HistoryStore& store, asio::thread_pool& lane);
http::Handler serveHistoricalData(HistoryStore& store, asio::thread_pool& lane);

// "/history/since": only the samples a client does not hold yet (history_feed.hpp).
http::Handler serveHistorySince(HistoryStore& store, asio::thread_pool& lane);

} // namespace hostpulse::history
