#pragma once
// In-process HTTP server for tests: serves a route table on an ephemeral
// loopback port from background threads, and speaks raw bytes to it.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "http/routes.hpp"

namespace testsupport {

class TestServer {
public:
    explicit TestServer(hostpulse::http::RouteTable& table, int threads = 2);
    ~TestServer();
    int port() const { return port_; }

private:
    asio::io_context io_;
    std::vector<std::thread> threads_;
    int port_ = 0;
};

// A raw client connection to the loopback port.
class RawClient {
public:
    explicit RawClient(int port);
    ~RawClient();
    bool connected() const { return connected_; }
    bool send(const std::string& bytes);
    // Reads until `n` bytes arrived, the peer closed, or `limit` passed.
    std::string readAtLeast(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Reads until the peer closes (or `limit` passes).
    std::string readUntilClose(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Reads one whole response (head, then Content-Length or chunked body, or until close).
    std::string readResponse(std::chrono::milliseconds limit = std::chrono::seconds(5), bool headRequest = false);
    // True when the peer has closed the connection (EOF or reset) within `limit`.
    bool closedByPeer(std::chrono::milliseconds limit = std::chrono::seconds(2));
    void shutdownWrite();
    // Ends the connection with a reset instead of an orderly close.
    void reset();

private:
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    bool connected_ = false;
    std::string pending_;
    // Reads whatever arrives within `limit` into pending_; false at end of stream.
    bool readMore(std::chrono::steady_clock::time_point deadline);
};

// Sends `request` on a fresh connection and returns everything until the peer closes.
std::string exchange(int port, const std::string& request, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Replaces the value of the Date header with "<date>" so responses compare byte for byte.
std::string maskDate(std::string raw);

} // namespace testsupport
