#include "alerts/alerts_route.hpp"

#include <string>

namespace hostpulse::alerts {
namespace {

asio::awaitable<void> answerAlerts(Monitor& monitor, http::ResponseWriter& w) {
    const std::string body = alertsAnswer(monitor);
    // Alerts change with every step: a cache must never answer for us.
    w.header().set("Content-Type", "application/json");
    w.header().set("Cache-Control", "no-store");
    w.header().set("Content-Length", std::to_string(body.size()));
    (void)co_await w.write(body);
}

} // namespace

http::Handler alertsHandler(Monitor& monitor) {
    return [&monitor](http::ResponseWriter& w, http::Request&) { return answerAlerts(monitor, w); };
}

} // namespace hostpulse::alerts
