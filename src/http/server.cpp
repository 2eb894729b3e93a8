#include "http/server.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/any_io_executor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/awake_loop.hpp"
#include "runtime/log.hpp"
#include "os/net.hpp"
#include "os/stack_trace.hpp"
#include "http/body.hpp"
#include "http/connection.hpp"
#include "http/limits.hpp"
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
    if (addr.is_v6() && addr.to_v6().is_v4_mapped())
        addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
    std::string host = addr.to_string();
    if (addr.is_v6()) host = "[" + host + "]";
    return host + ":" + std::to_string(ep.port());
}

enum class HeadOutcome { Complete, Closed, TooLarge, TimedOut };

// The server's limits and who holds its connections, shared by the accept
// loop and the connections. Only made when some limit is set.
struct ConnectionPolicy {
    ConnectionLimits limits;
    std::mutex lock;
    // Open connections by client address (without the port), while any are open.
    std::unordered_map<std::string, std::int64_t> openByClient;
};

// One client's share of the per-client limit, given back when the connection ends.
class ClientSlot {
public:
    ClientSlot() = default;
    ClientSlot(std::shared_ptr<ConnectionPolicy> policy, std::string client)
        : policy_(std::move(policy)), client_(std::move(client)) {}
    ClientSlot(ClientSlot&& other) noexcept = default;
    ClientSlot& operator=(ClientSlot&&) noexcept = default; // into an empty slot only
    ClientSlot(const ClientSlot&) = delete;
    ClientSlot& operator=(const ClientSlot&) = delete;
    ~ClientSlot() {
        if (!policy_) return;
        std::lock_guard hold(policy_->lock);
        auto it = policy_->openByClient.find(client_);
        if (it != policy_->openByClient.end() && --it->second <= 0) policy_->openByClient.erase(it);
    }

private:
    std::shared_ptr<ConnectionPolicy> policy_;
    std::string client_;
};

// A slot for one more connection from `client`, or none when it has all it may.
std::optional<ClientSlot> takeClientSlot(const std::shared_ptr<ConnectionPolicy>& policy, const std::string& client) {
    std::lock_guard hold(policy->lock);
    std::int64_t& open = policy->openByClient[client];
    if (open >= policy->limits.maxConnectionsPerClient) return std::nullopt;
    ++open;
    return std::optional<ClientSlot>(std::in_place, policy, client);
}

// Which deadline a connection's reads are under, as it goes from request to
// request. Without limits it sets none and no timer is made.
class ReadDeadlines {
public:
    ReadDeadlines(Connection& conn, const ConnectionLimits* limits) : conn_(conn), limits_(limits) {
        // The first request's head counts from the connection's start.
        if (limits_ != nullptr && limits_->headerTimeout.count() > 0) setFromNow(limits_->headerTimeout);
    }
    // Nothing of the next request has arrived yet.
    void waitingForRequest() {
        if (limits_ == nullptr || firstRequest_ || idle_) return;
        idle_ = true;
        setFromNow(limits_->idleTimeout);
    }
    // A request's first byte has arrived.
    void requestStarted() {
        if (limits_ == nullptr) return;
        if (!firstRequest_ && !headStarted_) setFromNow(limits_->headerTimeout);
        idle_ = false;
        headStarted_ = true;
    }
    // The head is in; the body has its own deadline, set at its first read.
    void headComplete() {
        if (limits_ == nullptr) return;
        conn_.clearReadDeadline();
        firstRequest_ = false;
        headStarted_ = false;
    }
    // Whether a read that timed out was waiting between requests (closed
    // quietly then: no request is there to answer).
    bool idle() const { return idle_; }

private:
    void setFromNow(std::chrono::milliseconds d) {
        if (d.count() > 0) conn_.setReadDeadline(std::chrono::steady_clock::now() + d);
        else conn_.clearReadDeadline();
    }

    Connection& conn_;
    const ConnectionLimits* limits_;
    bool firstRequest_ = true;
    bool headStarted_ = false;
    bool idle_ = false;
};

// Reads until the buffered input holds a whole request head.
asio::awaitable<HeadOutcome> readHead(Connection& conn, std::size_t& headLength, ReadDeadlines& deadlines) {
    std::size_t scanFrom = 0;
    for (;;) {
        std::string_view data = conn.buffered();
        if (data.empty()) deadlines.waitingForRequest();
        else deadlines.requestStarted();
        std::size_t end = findHeadEnd(data, scanFrom);
        if (end != std::string_view::npos) {
            if (end > kMaxHeaderBytes + kHeaderSlack) co_return HeadOutcome::TooLarge;
            headLength = end;
            deadlines.headComplete();
            co_return HeadOutcome::Complete;
        }
        if (data.size() >= kMaxHeaderBytes + kHeaderSlack) co_return HeadOutcome::TooLarge;
        auto n = co_await conn.fill();
        if (conn.timedOut()) co_return deadlines.idle() ? HeadOutcome::Closed : HeadOutcome::TimedOut;
        if (!n || n.value() == 0) co_return HeadOutcome::Closed;
    }
}

// Answers with one of the raw error replies and ends the connection.
asio::awaitable<void> replyRawAndClose(Connection& conn, StatusClassCounts& counts, HeadError error) {
    countStatus(counts, rawErrorStatus(error));
    (void)co_await conn.write(rawErrorReply(error));
    (void)co_await conn.flush();
    co_await conn.closeGracefully(500ms);
}

// What the connection does after a request.
enum class Next { ReadAnother, Ended, Close };

// Answers a request whose head has been read: runs its handler, drops what is
// left of its body, completes the response. Its own coroutine, apart from the
// head's checks, so that each of the two frames stays small enough for the
// event loop's store of freed frames (about 1 KiB) rather than coming from the
// heap at every request.
asio::awaitable<Next> answerRequest(Connection& conn, const RouteTable& table, const std::string& remote,
                                    ParsedHead& parsed, const ConnectionLimits* limits) {
    Request& req = parsed.request;
    req.remoteAddr = remote;
    BodyReader body(conn, parsed.bodyKind, parsed.contentLength);
    if (limits != nullptr) body.limit(limits->bodyTimeout, limits->maxBodyBytes);
    req.body = &body;
    conn.responseStarted = false;
    ResponseWriter w(conn, req);

    bool runHandler = true;
    if (const auto expect = req.header.values("Expect"); !expect.empty()) {
        if (expect.size() == 1 && equalsIgnoreCase(expect.front().value, "100-continue")) {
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
            log::print("http: panic serving " + remote + ": " + failure + "\n" + os::stackTrace(kMaxTraceBytes));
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
    if (body.tooLarge() || conn.timedOut()) {
        // The body went beyond a limit: whatever the handler made of the part
        // it got is dropped, if none of it was sent, for the reply that says so.
        if (w.committed()) co_return Next::Close;
        co_await replyRawAndClose(conn, *counts, body.tooLarge() ? HeadError::BodyTooLarge : HeadError::RequestTimeout);
        co_return Next::Ended;
    }
    const bool finished = static_cast<bool>(co_await w.finish());
    countStatus(*counts, w.status());
    const bool flushed = static_cast<bool>(co_await conn.flush());
    if (!finished || !flushed || conn.broken()) co_return Next::Close;
    if (w.closeAfter()) {
        co_await conn.closeGracefully(500ms);
        co_return Next::Ended;
    }
    co_return Next::ReadAnother;
}

// Answers the request whose head is buffered, or refuses it with a raw error
// reply. A coroutine of its own, so the request's state is only allocated while
// a request is being answered and an idle connection keeps just its
// connection's state.
asio::awaitable<Next> serveRequest(Connection& conn, const RouteTable& table, const std::string& remote,
                                   HeadOutcome outcome, std::size_t headLength, const ConnectionLimits* limits) {
    HeadError refusal = outcome == HeadOutcome::TimedOut   ? HeadError::RequestTimeout
                        : outcome == HeadOutcome::TooLarge ? HeadError::HeaderTooLarge
                                                           : HeadError::None;
    ParsedHead parsed;
    if (refusal == HeadError::None) {
        parsed = parseRequestHead(conn.buffered().substr(0, headLength));
        conn.consume(headLength);
        refusal = parsed.error;
    }
    if (refusal == HeadError::None && limits != nullptr && limits->maxBodyBytes > 0 &&
        parsed.bodyKind == BodyKind::Length && parsed.contentLength > limits->maxBodyBytes) {
        // Refused before any handler runs, so nothing of it is acted on.
        refusal = HeadError::BodyTooLarge;
    }
    if (refusal != HeadError::None) {
        co_await replyRawAndClose(conn, table.unrouted, refusal);
        co_return Next::Ended;
    }
    co_return co_await answerRequest(conn, table, remote, parsed, limits);
}

// `policy` is null when the server has no limits; `slot` is the connection's
// share of its client's limit, if there is one.
asio::awaitable<void> serveConnection(tcp::socket socket, const RouteTable& table,
                                      std::shared_ptr<ConnectionPolicy> policy, ClientSlot slot) {
    (void)slot; // held until the connection ends
    asio::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    const std::string remote = ec ? std::string("unknown") : addressText(peer);
    Connection conn(std::move(socket));
    const ConnectionLimits* limits = policy ? &policy->limits : nullptr;
    ReadDeadlines deadlines(conn, limits != nullptr && limits->anyDeadline() ? limits : nullptr);
    bool answered = false; // since the connection last waited for a request

    for (;;) {
        conn.compactInput();
        if (!conn.readArrivedInput()) {
            // Idle: wait here rather than inside the reads below, so a waiting
            // connection holds no coroutine state but this one.
            deadlines.waitingForRequest();
            // While answers follow one another, a client that has just had
            // its answer often asks again at once.
            if (answered && os::eventLoopPerThread()) answerSent(conn.socket().get_executor());
            answered = false;
            asio::error_code waitError;
            co_await conn.waitReadable(waitError);
            if (conn.timedOut() && !deadlines.idle()) {
                co_await replyRawAndClose(conn, table.unrouted, HeadError::RequestTimeout);
                co_return;
            }
            if (waitError) break;
            continue;
        }
        std::size_t headLength = 0;
        const HeadOutcome outcome = co_await readHead(conn, headLength, deadlines);
        if (outcome == HeadOutcome::Closed) break;
        const Next next = co_await serveRequest(conn, table, remote, outcome, headLength, limits);
        if (next == Next::Ended) co_return;
        if (next == Next::Close) break;
        answered = true;
    }
    conn.closeNow();
}

std::string delayText(std::chrono::milliseconds d) {
    if (d >= 1s && d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + "s";
    return std::to_string(d.count()) + "ms";
}

// The client's address alone, the key of the per-client limit.
std::string clientAddress(const tcp::socket& socket) {
    asio::error_code ec;
    auto addr = socket.remote_endpoint(ec).address();
    if (ec) return "unknown";
    if (addr.is_v6() && addr.to_v6().is_v4_mapped())
        addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
    return addr.to_string();
}

// Accepts connections and serves each one on the next executor of `loops` in
// turn (on the listener's own when there are none).
asio::awaitable<Status> acceptLoop(tcp::acceptor& acceptor, const RouteTable& table,
                                   std::shared_ptr<ConnectionPolicy> policy, std::vector<asio::any_io_executor> loops) {
    if (loops.empty()) loops.push_back(acceptor.get_executor());
    std::size_t next = 0;
    std::chrono::milliseconds delay{0};
    for (;;) {
        asio::error_code ec;
        tcp::socket socket(loops[next]);
        co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            if (!os::isTemporaryAcceptError(ec)) co_return Status::fail(ec.message());
            delay = delay.count() == 0 ? 5ms : std::min<std::chrono::milliseconds>(delay * 2, 1s);
            log::print("http: Accept error: " + ec.message() + "; retrying in " + delayText(delay));
            asio::steady_timer timer(acceptor.get_executor(), delay);
            co_await timer.async_wait(asio::use_awaitable);
            continue;
        }
        delay = std::chrono::milliseconds{0};
        ClientSlot slot;
        if (policy && policy->limits.maxConnectionsPerClient > 0) {
            auto taken = takeClientSlot(policy, clientAddress(socket));
            if (!taken) {
                // This client has all the connections it may: this one ends unanswered.
                asio::error_code ignored;
                socket.close(ignored);
                continue;
            }
            slot = std::move(*taken);
        }
        os::tuneAcceptedSocket(socket);
        next = (next + 1) % loops.size();
        const asio::any_io_executor home = socket.get_executor();
        asio::co_spawn(home, serveConnection(std::move(socket), table, policy, std::move(slot)), asio::detached);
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

// The shared state of a server with limits; none for a server without.
std::shared_ptr<ConnectionPolicy> policyFor(const ConnectionLimits& limits) {
    if (!limits.anyDeadline() && limits.maxBodyBytes <= 0 && limits.maxConnectionsPerClient <= 0) return nullptr;
    auto policy = std::make_shared<ConnectionPolicy>();
    policy->limits = limits;
    return policy;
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
                 const std::function<void()>& onListening, const ConnectionLimits& limits, ServerLoops* loops) {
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

    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    ServerLoops ownLoops;
    ServerLoops& spread = loops != nullptr ? *loops : ownLoops;
    std::vector<asio::any_io_executor> homes;
    if (os::eventLoopPerThread()) {
        // One loop per thread, each run by that thread alone: `io` and threads - 1 more.
        while (spread.extra.size() < threads - 1) spread.extra.push_back(std::make_unique<asio::io_context>(1));
        homes.push_back(io.get_executor());
        for (auto& loop : spread.extra) {
            loop->restart();
            homes.push_back(loop->get_executor());
        }
    }

    Status result = Status::ok();
    asio::co_spawn(loopStrand, acceptLoop(*acceptor.value(), table, policyFor(limits), homes),
                   [&](const std::exception_ptr& e, Status s) {
                       bool asked = false;
                       if (stop != nullptr) {
                           std::lock_guard hold(stop->lock);
                           asked = stop->requested;
                       }
                       result = asked ? Status::ok() : e ? Status::fail("http: accept loop failed") : std::move(s);
                       io.stop();
                   });
    if (stopAsked) requestServerStop(*stop);
    std::vector<std::thread> pool;
    if (homes.empty()) {
        for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
    } else {
        for (auto& loop : spread.extra) {
            pool.emplace_back([&loop] {
                // Runs while it has no connection too, until stopped below.
                auto busy = asio::make_work_guard(*loop);
                loop->run();
            });
        }
    }
    io.run();
    for (auto& loop : spread.extra) loop->stop();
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

Result<int> startServing(asio::io_context& io, const RouteTable& table, const std::string& host, int port,
                         const ConnectionLimits& limits) {
    auto acceptor = openListener(io, host + ":" + std::to_string(port));
    HOSTPULSE_TRY(acceptor);
    const int bound = acceptor.value()->local_endpoint().port();
    auto shared = acceptor.value();
    asio::co_spawn(
        io,
        [shared, &table, policy = policyFor(limits)]() -> asio::awaitable<void> {
            (void)co_await acceptLoop(*shared, table, policy, {});
        },
        asio::detached);
    return Result<int>::of(bound);
}

} // namespace hostpulse::http
