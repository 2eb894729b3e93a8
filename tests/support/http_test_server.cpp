/*
 * Runs the service's HTTP server inside the test process and talks to it through a bare socket, so
 * tests control the exact bytes sent and see the exact bytes returned. The server's io_context
 * runs on background threads, while the client's is never run, as its calls either block or poll.
 * Received bytes collect in pending_, and each reading method cuts its part off the front, so what
 * came beyond one response is there for the next call.
 */
#include "support/http_test_server.hpp"

#include <regex>
#include <stdexcept>

#include <asio/read.hpp>
#include <asio/write.hpp>

#include "http/server.hpp"

namespace testsupport {

using asio::ip::tcp;

TestServer::TestServer(hostpulse::http::RouteTable& table, int threads) {
    // Port 0 lets the system choose a free port, so test programs can run side by side.
    auto port = hostpulse::http::startServing(io_, table, "127.0.0.1", 0);
    // No thread has been started yet, which matters because the destructor, where they are joined,
    // doesn't run after a throwing constructor.
    if (!port) throw std::runtime_error("cannot start the test server: " + port.message());
    port_ = port.value();
    // Comes after the server is started, because run() returns at once on an io_context without
    // work.
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

TestServer::~TestServer() {
    // Without the stop, run() would go on waiting for connections and the joins would not return.
    io_.stop();
    for (auto& t : threads_) t.join();
}

RawClient::RawClient(int port) : socket_(io_) {
    asio::error_code ec;
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
    connected_ = !ec;
}

RawClient::~RawClient() {
    asio::error_code ec;
    socket_.close(ec);
}

bool RawClient::send(const std::string& bytes) {
    asio::error_code ec;
    asio::write(socket_, asio::buffer(bytes), ec);
    return !ec;
}

// Closes the sending half only, so the peer sees the end of the input while its answer can still
// be read.
void RawClient::shutdownWrite() {
    asio::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
}

void RawClient::reset() {
    asio::error_code ec;
    // Lingering for zero seconds makes the close drop unsent data and send a reset.
    socket_.set_option(asio::socket_base::linger(true, 0), ec);
    socket_.close(ec);
}

// Returns true after new bytes but also when the deadline passes with none, so callers must look
// at the clock themselves. False means the stream ended or failed.
bool RawClient::readMore(std::chrono::steady_clock::time_point deadline) {
    // Poll with a non-blocking socket so a silent peer cannot hang the test.
    socket_.non_blocking(true);
    char buf[65536];
    for (;;) {
        asio::error_code ec;
        std::size_t n = socket_.read_some(asio::buffer(buf), ec);
        if (!ec) {
            pending_.append(buf, n);
            return true;
        }
        if (ec != asio::error::would_block && ec != asio::error::try_again) return false;
        if (std::chrono::steady_clock::now() >= deadline) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string RawClient::readAtLeast(std::size_t n, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (pending_.size() < n && std::chrono::steady_clock::now() < deadline) {
        if (!readMore(deadline)) break;
    }
    // Bytes beyond n stay in pending_; fewer than n come back when the peer closed or time ran
    // out.
    std::string out = pending_.substr(0, std::min(n, pending_.size()));
    pending_.erase(0, out.size());
    return out;
}

std::string RawClient::readUntilClose(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!readMore(deadline)) break;
    }
    std::string out = std::move(pending_);
    // A moved-from string has unspecified contents, so it is emptied explicitly.
    pending_.clear();
    return out;
}

std::string RawClient::readResponse(std::chrono::milliseconds limit, bool headRequest) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // the head
    std::size_t headEnd;
    // Searches before reading, since an earlier call may already have brought in this head.
    while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline || !readMore(deadline)) {
            std::string all = std::move(pending_);
            pending_.clear();
            return all;
        }
    }
    headEnd += 4;
    const std::string head = pending_.substr(0, headEnd);
    std::smatch m;
    // The status follows the nine characters of "HTTP/1.1 ".
    const int status = std::stoi(head.substr(9, 3));
    // Such answers may still carry a Content-Length, and waiting for that many bytes would use up
    // the whole limit.
    const bool noBody = headRequest || status == 304 || status == 204 || (status >= 100 && status < 200);
    std::size_t total = headEnd;
    if (noBody) {
        // nothing more
    } else if (std::regex_search(head, m, std::regex("\r\nContent-Length: (\\d+)\r\n"))) {
        total = headEnd + std::stoul(m[1]);
        while (pending_.size() < total && readMore(deadline) && std::chrono::steady_clock::now() < deadline) {
        }
    } else if (head.find("\r\nTransfer-Encoding: chunked\r\n") != std::string::npos) {
        for (;;) {
            // Starts two bytes back so that the head's own last line break can open the match: an
            // empty chunked body is just the zero chunk right after the head. The pattern is 7
            // bytes long, hence end + 7.
            std::size_t end = pending_.find("\r\n0\r\n\r\n", headEnd - 2);
            if (end != std::string::npos) {
                total = end + 7;
                break;
            }
            if (!readMore(deadline) || std::chrono::steady_clock::now() >= deadline) {
                total = pending_.size();
                break;
            }
        }
    } else {
        // With neither header the body runs until the peer closes.
        while (readMore(deadline) && std::chrono::steady_clock::now() < deadline) {
        }
        total = pending_.size();
    }
    total = std::min(total, pending_.size());
    std::string out = pending_.substr(0, total);
    pending_.erase(0, total);
    return out;
}

// The end of the stream shows only after all earlier bytes are read, so those are kept in pending_
// for a later call.
bool RawClient::closedByPeer(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        socket_.non_blocking(true);
        char buf[4096];
        asio::error_code ec;
        std::size_t n = socket_.read_some(asio::buffer(buf), ec);
        if (!ec) {
            pending_.append(buf, n);
            continue;
        }
        if (ec != asio::error::would_block && ec != asio::error::try_again) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The request should make the server close the connection, or the call lasts the full limit.
// Without a connection the result is empty.
std::string exchange(int port, const std::string& request, std::chrono::milliseconds limit) {
    RawClient c(port);
    if (!c.connected()) return {};
    c.send(request);
    return c.readUntilClose(limit);
}

std::string maskDate(std::string raw) {
    return std::regex_replace(raw, std::regex("\r\nDate: [^\r]*\r\n"), "\r\nDate: <date>\r\n");
}

} // namespace testsupport
