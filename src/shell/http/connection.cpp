/*
 * Reads and writes one TCP socket for coroutines, with unread input held in in_ between inPos_ and
 * inLen_ and small writes gathered in out_ until a flush or until they no longer fit. Reads and
 * sends try the non-blocking call first and await the event loop only when that can't finish the
 * job. A failed read or send, end of input or closeNow sets broken_, after which fills, reads and
 * writes fail at once. Call flush before closeGracefully, which does not send what out_ holds.
 */
#include "shell/http/connection.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <asio/experimental/awaitable_operators.hpp>

namespace hostpulse::http {

namespace {

bool wouldBlock(const asio::error_code& ec) {
    return ec == asio::error::would_block || ec == asio::error::try_again;
}

} // namespace

Connection::Connection(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {
    asio::error_code ec;
    socket_.non_blocking(true, ec);
    tryFirst_ = !ec; // else every read and write waits on the event loop, which is just slower
}

void Connection::consume(std::size_t n) { inPos_ += n; }

// Makes room for n bytes behind inLen_, moving the unread bytes to the front of a larger block
// when needed. With capacity 4096, inLen_ 4000 and inPos_ 3000, asking for 1024 finds 96 free, so
// 1000 bytes move into a block of 8192. Pointers into the old block do not survive that.
void Connection::reserveInput(std::size_t n) {
    if (inCap_ - inLen_ >= n) return;
    const std::size_t pending = inLen_ - inPos_;
    const std::size_t cap = std::max(pending + n, inCap_ * 2);
    auto grown = std::make_unique_for_overwrite<char[]>(cap);
    if (pending > 0) std::memcpy(grown.get(), in_.get() + inPos_, pending);
    in_ = std::move(grown);
    inCap_ = cap;
    inLen_ = pending;
    inPos_ = 0;
}

void Connection::releaseInput() {
    in_.reset();
    inCap_ = inLen_ = inPos_ = 0;
}

void Connection::compactInput() {
    if (inPos_ == inLen_) {
        releaseInput();
    } else if (inPos_ > 0) {
        std::memmove(in_.get(), in_.get() + inPos_, inLen_ - inPos_);
        inLen_ -= inPos_;
        inPos_ = 0;
    }
}

// A result of 0 means the peer has ended its sending side; a further call fails. Unread input does
// not satisfy this call: it reads more from the socket and appends it behind the unread bytes.
asio::awaitable<Result<std::size_t>> Connection::fill() {
    if (broken_) co_return Result<std::size_t>::fail("connection closed");
    for (;;) {
        const bool idle = inPos_ == inLen_;
        if (idle) inPos_ = inLen_ = 0;
        asio::error_code ec;
        std::size_t n = 0;
        if (tryFirst_) {
            reserveInput(kReadSize);
            n = socket_.read_some(asio::buffer(in_.get() + inLen_, kReadSize), ec);
        } else {
            // No read was tried, so this leads into the waiting path below.
            ec = asio::error::would_block;
        }
        if (wouldBlock(ec)) {
            ec.clear();
            if (idle) {
                // An idle connection holds no buffers until bytes arrive.
                releaseInput();
                if (out_.empty()) std::string().swap(out_);
                co_await socket_.async_wait(asio::socket_base::wait_read, asio::redirect_error(asio::use_awaitable, ec));
                if (ec) {
                    broken_ = true;
                    co_return Result<std::size_t>::fail(ec.message());
                }
                // Only readiness was awaited and nothing is read yet: the loop goes round to
                // reserve space and read.
                if (tryFirst_) continue;
            }
            reserveInput(kReadSize);
            n = co_await socket_.async_read_some(asio::buffer(in_.get() + inLen_, kReadSize),
                                                 asio::redirect_error(asio::use_awaitable, ec));
        }
        inLen_ += n;
        if (ec) {
            broken_ = true;
            if (ec == asio::error::eof) co_return Result<std::size_t>::of(0);
            co_return Result<std::size_t>::fail(ec.message());
        }
        co_return Result<std::size_t>::of(n);
    }
}

// Reads past in_ into the caller's memory, so take what in_ still holds first, or bytes come out
// of order. As in fill, 0 means end of input.
asio::awaitable<Result<std::size_t>> Connection::readSome(char* buf, std::size_t size) {
    if (broken_) co_return Result<std::size_t>::fail("connection closed");
    asio::error_code ec;
    std::size_t n = 0;
    if (tryFirst_) n = socket_.read_some(asio::buffer(buf, size), ec);
    if (!tryFirst_ || wouldBlock(ec)) {
        ec.clear();
        n = co_await socket_.async_read_some(asio::buffer(buf, size), asio::redirect_error(asio::use_awaitable, ec));
    }
    if (ec) {
        broken_ = true;
        if (ec == asio::error::eof) co_return Result<std::size_t>::of(0);
        co_return Result<std::size_t>::fail(ec.message());
    }
    co_return Result<std::size_t>::of(n);
}

// Success may only mean that the bytes were copied into out_; a socket failure then shows at a
// later send.
asio::awaitable<Status> Connection::write(std::string_view bytes) {
    responseStarted = true;
    if (broken_) co_return Status::fail("connection closed");
    if (out_.size() + bytes.size() <= kWriteBufferSize) {
        if (out_.capacity() < kWriteBufferSize) out_.reserve(kWriteBufferSize); // one allocation, not several
        out_.append(bytes);
        co_return Status::ok();
    }
    // More than the buffer holds: what it holds and these bytes go out now,
    // together, straight from the caller's memory.
    co_return co_await send(bytes);
}

asio::awaitable<Status> Connection::flush() { co_return co_await send({}); }

// The memory behind extra must stay valid until this completes, as it is not copied. A failure
// clears out_ too, so its bytes are not sent again.
asio::awaitable<Status> Connection::send(std::string_view extra) {
    if (out_.empty() && extra.empty()) co_return Status::ok();
    if (broken_) {
        out_.clear();
        co_return Status::fail("connection closed");
    }
    const std::size_t total = out_.size() + extra.size();
    asio::error_code ec;
    std::size_t sent = 0;
    if (tryFirst_) {
        const std::array<asio::const_buffer, 2> both{asio::buffer(out_), asio::buffer(extra.data(), extra.size())};
        sent = socket_.write_some(both, ec);
        if (wouldBlock(ec)) ec.clear();
    }
    if (!ec && sent < total) {
        std::array<asio::const_buffer, 2> rest;
        if (sent < out_.size()) {
            rest = {asio::buffer(out_.data() + sent, out_.size() - sent), asio::buffer(extra.data(), extra.size())};
        } else {
            // With 100 bytes in out_, 50 in extra and 120 sent, skip is 20 and the last 30 bytes
            // remain.
            const std::size_t skip = sent - out_.size();
            rest = {asio::const_buffer(), asio::buffer(extra.data() + skip, extra.size() - skip)};
        }
        co_await asio::async_write(socket_, rest, asio::redirect_error(asio::use_awaitable, ec));
    }
    out_.clear();
    if (out_.capacity() > kWriteBufferSize) std::string().swap(out_);
    if (ec) {
        broken_ = true;
        co_return Status::fail(ec.message());
    }
    co_return Status::ok();
}

// Closing a socket with unread input can make TCP send a reset, which may cost the client the end
// of the answer. So the sending side ends first, and input is drained for at most about the linger
// time.
asio::awaitable<void> Connection::closeGracefully(std::chrono::milliseconds linger) {
    using namespace asio::experimental::awaitable_operators;
    asio::error_code ec;
    socket_.shutdown(asio::socket_base::shutdown_send, ec);
    if (!ec && !broken_) {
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
        // The data is discarded; end of input, an error or the timer's cancellation sets ec and
        // ends the loop.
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
