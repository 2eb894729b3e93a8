/*
 * Answers a snapshot request in a coroutine that reads the configured wait, collects, encodes,
 * writes and then waits before it ends. The configuration read and the collection go through
 * runBlocking on the context's pool, because both can block. A failure in any of these first three
 * steps sends a 500 reply and returns without the wait.
 */
#include "sysinfo/system_info_route.hpp"

#include <limits>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/blocking.hpp"
#include "runtime/log.hpp"
#include "sysinfo/system_info.hpp"

namespace hostpulse::sysinfo {

std::chrono::nanoseconds answerDelay(std::int64_t updateIntervalSeconds) {
    if (updateIntervalSeconds <= 0) return std::chrono::nanoseconds(0);
    // About 292 years; a timer cannot be set further out than that anyway.
    constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1000000000 / 2;
    // The cap is 4611686018 seconds, half of what a signed 64-bit count of nanoseconds holds, so
    // the conversion below cannot overflow.
    if (updateIntervalSeconds > kMaxSeconds) updateIntervalSeconds = kMaxSeconds;
    return std::chrono::seconds(updateIntervalSeconds);
}

namespace {

// Both references are used after suspensions, so the handler that owns the context and the writer
// must outlive the coroutine.
asio::awaitable<void> answerSystemInfo(const SystemInfoContext& context, http::ResponseWriter& w) {
    // The configuration is read anew for every request, so an edit of the wait
    // takes effect at once.
    auto interval = co_await runBlocking(*context.collections,
                                         [&context] { return context.readUpdateIntervalSeconds(); });
    // Tested before collecting, so an unreadable configuration costs no collection.
    if (!interval) {
        const std::string message = "Failed to read configuration: " + interval.message();
        co_await http::writeErrorReply(w, message, 500);
        co_return;
    }
    auto info = co_await runBlocking(*context.collections, [&context] { return collectSystemInfo(*context.cpu); });
    if (!info) {
        const std::string message = "Failed to read system information: " + info.message();
        co_await http::writeErrorReply(w, message, 500);
        co_return;
    }
    // Encoded in full before anything is written, so a failure can still become an error reply.
    auto text = json::write(info.value());
    if (!text) {
        const std::string message = "Failed to encode system information: " + text.message();
        co_await http::writeErrorReply(w, message, 500);
        co_return;
    }
    w.header().set("Content-Type", "application/json");
    (void)co_await w.write(text.value());

    const auto delay = answerDelay(interval.value());
    if (delay.count() > 0) {
        // The wait suspends the coroutine without occupying a thread of the pool.
        asio::steady_timer timer(co_await asio::this_coro::executor, delay);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

} // namespace

http::Handler systemInfoHandler(SystemInfoContext context) {
    // The closure owns the context and lends it to each request's coroutine.
    return [context = std::move(context)](http::ResponseWriter& w, http::Request&) {
        return answerSystemInfo(context, w);
    };
}

} // namespace hostpulse::sysinfo
