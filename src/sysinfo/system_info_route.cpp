#include "sysinfo/system_info_route.hpp"

#include <limits>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "common/blocking.hpp"
#include "common/log.hpp"
#include "shell/config.hpp"
#include "sysinfo/system_info.hpp"

namespace hostpulse::sysinfo {

std::chrono::nanoseconds answerDelay(std::int64_t updateIntervalSeconds) {
    if (updateIntervalSeconds <= 0) return std::chrono::nanoseconds(0);
    // About 292 years; a timer cannot be set further out than that anyway.
    constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1000000000 / 2;
    if (updateIntervalSeconds > kMaxSeconds) updateIntervalSeconds = kMaxSeconds;
    return std::chrono::seconds(updateIntervalSeconds);
}

asio::awaitable<void> systemInfoHandler(http::ResponseWriter& w, http::Request&) {
    // The configuration is read anew for every request, so an edit of the wait
    // takes effect at once.
    auto config = co_await runBlocking([] { return readConfig(); });
    if (!config) {
        console::print(configFailureLine(config.message()));
        const std::string message = "Failed to read configuration: " + config.message();
        co_await http::writeErrorReply(w, message, 500);
        co_return;
    }
    auto info = co_await runBlocking([] { return collectSystemInfo(); });
    if (!info) {
        const std::string message = "Failed to read system information: " + info.message();
        co_await http::writeErrorReply(w, message, 500);
        co_return;
    }
    auto text = json::write(info.value);
    if (!text) {
        const std::string message = "Failed to encode system information: " + text.message();
        co_await http::writeErrorReply(w, message, 500);
        co_return;
    }
    w.header().set("Content-Type", "application/json");
    (void)co_await w.write(text.value);

    const auto delay = answerDelay(config.value.UpdateIntervalSeconds);
    if (delay.count() > 0) {
        asio::steady_timer timer(co_await asio::this_coro::executor, delay);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

} // namespace hostpulse::sysinfo
