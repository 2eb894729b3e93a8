#include "shell/http/connection.hpp"

#include <chrono>
#include <vector>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <asio/experimental/awaitable_operators.hpp>

namespace hostpulse::http {

Connection::Connection(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

void Connection::consume(std::size_t n) { inPos_ += n; }

void Connection::compactInput() {
    if (inPos_ == in_.size()) {
        in_.clear();
        inPos_ = 0;
        if (in_.capacity() > 0) std::string().swap(in_);
    } else if (inPos_ > 0) {
        in_.erase(0, inPos_);
        inPos_ = 0;
    }
}

asio::awaitable<Result<std::size_t>> Connection::fill() {
    if (broken_) co_return Result<std::size_t>::fail("connection closed");
    if (readClosed_) co_return Result<std::size_t>::of(0);
    if (inPos_ == in_.size()) {
        in_.clear();
        inPos_ = 0;
        // An idle connection holds no read buffer until bytes arrive.
        asio::error_code ec;
        co_await socket_.async_wait(asio::socket_base::wait_read, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            broken_ = true;
            co_return Result<std::size_t>::fail(ec.message());
        }
    }
    const std::size_t old = in_.size();
    in_.resize(old + kReadSize);
    asio::error_code ec;
    std::size_t n = co_await socket_.async_read_some(asio::buffer(in_.data() + old, kReadSize),
                                                     asio::redirect_error(asio::use_awaitable, ec));
    in_.resize(old + n);
    if (ec == asio::error::eof) {
        // The client has finished sending; it may still read our answer.
        readClosed_ = true;
        co_return Result<std::size_t>::of(0);
    }
    if (ec) {
        broken_ = true;
        co_return Result<std::size_t>::fail(ec.message());
    }
    co_return Result<std::size_t>::of(n);
}

asio::awaitable<Result<std::size_t>> Connection::readSome(char* buf, std::size_t size) {
    if (broken_) co_return Result<std::size_t>::fail("connection closed");
    if (readClosed_) co_return Result<std::size_t>::of(0);
    asio::error_code ec;
    std::size_t n = co_await socket_.async_read_some(asio::buffer(buf, size), asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::eof) {
        readClosed_ = true;
        co_return Result<std::size_t>::of(0);
    }
    if (ec) {
        broken_ = true;
        co_return Result<std::size_t>::fail(ec.message());
    }
    co_return Result<std::size_t>::of(n);
}

asio::awaitable<Status> Connection::write(std::string_view bytes) {
    const std::span<const std::string_view> pieces(&bytes, 1);
    co_return co_await writePieces(pieces);
}

asio::awaitable<Status> Connection::writePieces(std::span<const std::string_view> pieces) {
    responseStarted = true;
    if (broken_) co_return Status::fail("connection closed");
    std::size_t total = 0;
    for (std::string_view piece : pieces) total += piece.size();
    if (out_.size() + total <= kWriteBufferSize) {
        for (std::string_view piece : pieces) out_.append(piece);
        co_return Status::ok();
    }
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(pieces.size() + 1);
    buffers.push_back(asio::buffer(out_));
    for (std::string_view piece : pieces) buffers.push_back(asio::buffer(piece.data(), piece.size()));
    asio::error_code ec;
    co_await asio::async_write(socket_, buffers, asio::redirect_error(asio::use_awaitable, ec));
    out_.clear();
    if (ec) {
        broken_ = true;
        co_return Status::fail(ec.message());
    }
    co_return Status::ok();
}

asio::awaitable<Status> Connection::flush() {
    if (out_.empty()) co_return Status::ok();
    if (broken_) {
        out_.clear();
        co_return Status::fail("connection closed");
    }
    asio::error_code ec;
    co_await asio::async_write(socket_, asio::buffer(out_), asio::redirect_error(asio::use_awaitable, ec));
    out_.clear();
    if (out_.capacity() > kWriteBufferSize) std::string().swap(out_);
    if (ec) {
        broken_ = true;
        co_return Status::fail(ec.message());
    }
    co_return Status::ok();
}

asio::awaitable<void> Connection::closeGracefully(std::chrono::milliseconds linger) {
    using namespace asio::experimental::awaitable_operators;
    asio::error_code ec;
    socket_.shutdown(asio::socket_base::shutdown_send, ec);
    if (!ec && !broken_ && !readClosed_) {
        asio::steady_timer timer(socket_.get_executor(), linger);
        asio::error_code timerError;
        // Whichever ends first, the client's close or the linger, cancels the other.
        co_await (drainUntilClosed() || timer.async_wait(asio::redirect_error(asio::use_awaitable, timerError)));
    }
    closeNow();
}

asio::awaitable<void> Connection::drainUntilClosed() {
    char sink[1024];
    for (;;) {
        asio::error_code ec;
        co_await socket_.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
    }
}

void Connection::closeNow() {
    asio::error_code ec;
    socket_.close(ec);
    broken_ = true;
}

} // namespace hostpulse::http
