#include "http/server.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/log.hpp"
#include "os/net.hpp"
#include "os/stack_trace.hpp"
#include "http/body.hpp"
#include "http/connection.hpp"
#include "http/parser.hpp"
#include "http/syntax.hpp"

namespace hostpulse::http {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr std::int64_t kMaxDrainBytes = 262144;
constexpr std::int64_t kMaxOptionsDrainBytes = 4096;
constexpr std::size_t kMaxTraceBytes = 65536;

std::string addressText(const tcp::endpoint& ep) {
    auto addr = ep.address();
    if (addr.is_v6() && addr.to_v6().is_v4_mapped()) addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
    std::string host = addr.to_string();
    if (addr.is_v6()) host = "[" + host + "]";
    return host + ":" + std::to_string(ep.port());
}

enum class HeadOutcome { Complete, Closed, TooLarge };

// Reads until the buffered input holds a whole request head.
asio::awaitable<HeadOutcome> readHead(Connection& conn, std::size_t& headLength) {
    std::size_t scanFrom = 0;
    for (;;) {
        std::string_view data = conn.buffered();
        std::size_t end = findHeadEnd(data, scanFrom);
        if (end != std::string_view::npos) {
            if (end > kMaxHeaderBytes + kHeaderSlack) co_return HeadOutcome::TooLarge;
            headLength = end;
            co_return HeadOutcome::Complete;
        }
        if (data.size() >= kMaxHeaderBytes + kHeaderSlack) co_return HeadOutcome::TooLarge;
        auto n = co_await conn.fill();
        if (!n || n.value() == 0) co_return HeadOutcome::Closed;
    }
}


// What the connection does after a request.
enum class Next { ReadAnother, Ended, Close };

// Answers the request whose head is buffered. A coroutine of its own, so the
// request's state is only allocated while a request is being answered and an
// idle connection keeps just its connection's state.
asio::awaitable<Next> serveRequest(Connection& conn, const RouteTable& table, const std::string& remote,
                                   HeadOutcome outcome, std::size_t headLength) {
    if (outcome == HeadOutcome::TooLarge) {
        countStatus(table.unrouted, rawErrorStatus(HeadError::HeaderTooLarge));
        (void)co_await conn.write(rawErrorReply(HeadError::HeaderTooLarge));
        (void)co_await conn.flush();
        co_await conn.closeGracefully(500ms);
        co_return Next::Ended;
    }
    ParsedHead parsed = parseRequestHead(conn.buffered().substr(0, headLength));
    conn.consume(headLength);
    if (parsed.error != HeadError::None) {
        countStatus(table.unrouted, rawErrorStatus(parsed.error));
        (void)co_await conn.write(rawErrorReply(parsed.error));
        (void)co_await conn.flush();
        co_await conn.closeGracefully(500ms);
        co_return Next::Ended;
    }

    Request& req = parsed.request;
    req.remoteAddr = remote;
    BodyReader body(conn, parsed.bodyKind, parsed.contentLength);
    req.body = &body;
    conn.responseStarted = false;
    ResponseWriter w(conn, req);

    bool runHandler = true;
    if (const auto* expect = req.header.values("Expect")) {
        if (expect->size() == 1 && equalsIgnoreCase(expect->front(), "100-continue")) {
            if (req.protoAtLeast(1, 1) && body.hasBody()) body.expectContinue();
        } else {
            w.requireClose();
            w.writeHeader(417);
            runHandler = false;
        }
    }

    StatusClassCounts* counts = &table.unrouted;
    if (runHandler) {
        std::string failure;
        bool failed = false;
        try {
            co_await dispatch(table, w, req, &counts);
        } catch (const std::exception& e) {
            failed = true;
            failure = e.what();
        } catch (...) {
            failed = true;
            failure = "unknown exception";
        }
        if (failed) {
            log::print("http: panic serving " + remote + ": " + failure + "\n" +
                       os::stackTrace(kMaxTraceBytes));
            // What the handler left in the body buffer is dropped; what reached
            // the connection's buffer still goes out.
            (void)co_await conn.flush();
            co_await conn.closeGracefully(500ms);
            co_return Next::Ended;
        }
    }

    // The rest of an unread body: dropped up to a limit, else the connection ends.
    if (!body.atEnd()) {
        if (!runHandler || body.continueWasExpected() || body.failed()) {
            w.requireClose();
        } else {
            const bool options = req.target == "*" && req.method == "OPTIONS";
            const std::int64_t limit = options ? kMaxOptionsDrainBytes : kMaxDrainBytes;
            if (!co_await body.drain(limit)) w.requireClose();
        }
    }
    Status finished = co_await w.finish();
    countStatus(*counts, w.status());
    Status flushed = co_await conn.flush();
    if (!finished || !flushed || conn.broken()) co_return Next::Close;
    if (w.closeAfter()) {
        co_await conn.closeGracefully(500ms);
        co_return Next::Ended;
    }
    co_return Next::ReadAnother;
}

asio::awaitable<void> serveConnection(tcp::socket socket, const RouteTable& table) {
    asio::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    const std::string remote = ec ? std::string("unknown") : addressText(peer);
    Connection conn(std::move(socket));

    for (;;) {
        conn.compactInput();
        if (!conn.readArrivedInput()) {
            // Idle: wait here rather than inside the reads below, so a waiting
            // connection holds no coroutine state but this one.
            asio::error_code waitError;
            co_await conn.socket().async_wait(asio::socket_base::wait_read,
                                              asio::redirect_error(asio::use_awaitable, waitError));
            if (waitError) break;
            continue;
        }
        std::size_t headLength = 0;
        const HeadOutcome outcome = co_await readHead(conn, headLength);
        if (outcome == HeadOutcome::Closed) break;
        const Next next = co_await serveRequest(conn, table, remote, outcome, headLength);
        if (next == Next::Ended) co_return;
        if (next == Next::Close) break;
    }
    conn.closeNow();
}

std::string delayText(std::chrono::milliseconds d) {
    if (d >= 1s && d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + "s";
    return std::to_string(d.count()) + "ms";
}

asio::awaitable<Status> acceptLoop(tcp::acceptor& acceptor, const RouteTable& table) {
    std::chrono::milliseconds delay{0};
    for (;;) {
        asio::error_code ec;
        tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            if (!os::isTemporaryAcceptError(ec)) co_return Status::fail(ec.message());
            delay = delay.count() == 0 ? 5ms : std::min<std::chrono::milliseconds>(delay * 2, 1s);
            log::print("http: Accept error: " + ec.message() + "; retrying in " + delayText(delay));
            asio::steady_timer timer(acceptor.get_executor(), delay);
            co_await timer.async_wait(asio::use_awaitable);
            continue;
        }
        delay = std::chrono::milliseconds{0};
        os::tuneAcceptedSocket(socket);
        asio::co_spawn(acceptor.get_executor(), serveConnection(std::move(socket), table), asio::detached);
    }
}

// ":port" or "host:port" -> endpoint.
Result<tcp::endpoint> parseListenAddress(const std::string& address, bool wantV6) {
    using R = Result<tcp::endpoint>;
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) return R::fail("listen tcp " + address + ": missing port in address");
    const std::string host = address.substr(0, colon);
    const std::string portText = address.substr(colon + 1);
    int port = -1;
    auto [p, errc] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || errc != std::errc() || p != portText.data() + portText.size() || port < 0 || port > 65535) {
        return R::fail("listen tcp " + address + ": invalid port");
    }
    if (host.empty()) {
        return R::of(tcp::endpoint(wantV6 ? tcp::v6() : tcp::v4(), static_cast<unsigned short>(port)));
    }
    asio::error_code ec;
    auto addr = asio::ip::make_address(host, ec);
    if (ec) return R::fail("listen tcp " + address + ": " + ec.message());
    return R::of(tcp::endpoint(addr, static_cast<unsigned short>(port)));
}

Result<std::shared_ptr<tcp::acceptor>> openListener(asio::io_context& io, const std::string& address) {
    using R = Result<std::shared_ptr<tcp::acceptor>>;
    std::string lastError;
    // All interfaces: IPv6 and IPv4 together where the system has IPv6, else IPv4 alone.
    for (bool v6 : {true, false}) {
        auto ep = parseListenAddress(address, v6);
        HOSTPULSE_TRY(ep);
        auto acceptor = std::make_shared<tcp::acceptor>(io);
        asio::error_code ec;
        acceptor->open(ep.value().protocol(), ec);
        if (!ec && ep.value().protocol() == tcp::v6()) acceptor->set_option(asio::ip::v6_only(false), ec);
        if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor->bind(ep.value(), ec);
        if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) return R::of(std::move(acceptor));
        lastError = "listen tcp " + address + ": " + ec.message();
        // A taken port is taken for both families; only a missing IPv6 stack makes v4 worth a try.
        if (ec == asio::error::address_in_use || !v6) break;
    }
    return R::fail(lastError);
}

} // namespace

void requestServerStop(ServerStop& stop) {
    std::function<void()> close;
    {
        std::lock_guard hold(stop.lock);
        stop.requested = true;
        close = stop.closeListener;
    }
    if (close) close();
}

Status runServer(asio::io_context& io, const RouteTable& table, const std::string& address, ServerStop* stop,
                 const std::function<void()>& onListening) {
    auto acceptor = openListener(io, address);
    HOSTPULSE_TRY(acceptor);
    if (onListening) onListening();

    // The accept loop runs on a strand of its own, so a stop request can close
    // the listener between two of its steps, from any thread.
    auto loopStrand = asio::make_strand(io);
    bool stopAsked = false;
    if (stop != nullptr) {
        std::weak_ptr<tcp::acceptor> listener = acceptor.value();
        std::lock_guard hold(stop->lock);
        stop->closeListener = [loopStrand, listener] {
            asio::post(loopStrand, [listener] {
                if (auto open = listener.lock()) {
                    asio::error_code ignored;
                    open->close(ignored);
                }
            });
        };
        stopAsked = stop->requested;
    }

    Status result = Status::ok();
    asio::co_spawn(loopStrand, acceptLoop(*acceptor.value(), table), [&](const std::exception_ptr& e, Status s) {
        bool asked = false;
        if (stop != nullptr) {
            std::lock_guard hold(stop->lock);
            asked = stop->requested;
        }
        result = asked ? Status::ok() : e ? Status::fail("http: accept loop failed") : std::move(s);
        io.stop();
    });
    if (stopAsked) requestServerStop(*stop);
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
    io.run();
    for (auto& t : pool) t.join();

    if (stop != nullptr) {
        std::lock_guard hold(stop->lock);
        stop->closeListener = nullptr;
    }
    // Closed here in every case, so the port is free when runServer returns.
    asio::error_code ignored;
    acceptor.value()->close(ignored);
    return result;
}

Result<int> startServing(asio::io_context& io, const RouteTable& table, const std::string& host, int port) {
    auto acceptor = openListener(io, host + ":" + std::to_string(port));
    HOSTPULSE_TRY(acceptor);
    const int bound = acceptor.value()->local_endpoint().port();
    auto shared = acceptor.value();
    asio::co_spawn(
        io, [shared, &table]() -> asio::awaitable<void> { (void)co_await acceptLoop(*shared, table); }, asio::detached);
    return Result<int>::of(bound);
}

} // namespace hostpulse::http
