/*
 * Moves bytes between one socket and two buffers, and records in a few flags how the stream
 * stands. Input lands in in_ through readArrivedInput() or fill(), is taken with consume(), and
 * compactInput() then gives the space back. Output gathers in out_ until it overflows or flush()
 * is called, and send() does the network write. With tryFirst_ set, an operation is attempted
 * directly and goes to the event loop when it would block. broken_ stops later reads and writes,
 * readClosed_ stops reads but still lets a reply out, and timedOut_ keeps a read that missed its
 * deadline from breaking the connection.
 */
#include "http/connection.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "os/net.hpp"
#include "os/send_file.hpp"

namespace hostpulse::http {

namespace {

bool wouldBlock(const asio::error_code& ec) { return ec == asio::error::would_block || ec == asio::error::try_again; }

} // namespace

Connection::Connection(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {
    if (!os::tryIOBeforeWaiting()) return; // every read and write waits on the event loop
    asio::error_code ec;
    socket_.non_blocking(true, ec);
    tryFirst_ = !ec;
}

Connection::~Connection() {
    releaseInput();
    giveString(std::move(out_));
}

void Connection::consume(std::size_t n) { inPos_ += n; }

void Connection::reserveInput(std::size_t n) {
    if (inCap_ - inLen_ >= n) return;
    const std::size_t pending = inLen_ - inPos_;
    // With a full block of 4,096 bytes, 100 of them unconsumed, asking for 4,096 more gives
    // max(4,196, 8,192) = 8,192; a first request gives 4,096, which comes from the spare blocks.
    const std::size_t cap = std::max(pending + n, inCap_ * 2);
    auto grown = cap == kSpareBlockSize ? takeBlock() : std::make_unique_for_overwrite<char[]>(cap);
    if (pending > 0) std::memcpy(grown.get(), in_.get() + inPos_, pending);
    releaseInput();
    in_ = std::move(grown);
    inCap_ = cap;
    inLen_ = pending;
    inPos_ = 0;
}

void Connection::releaseInput() {
    // Blocks of exactly the spare size are handed back for reuse; a larger, grown one is freed by
    // the reset below.
    if (inCap_ == kSpareBlockSize) giveBlock(std::move(in_));
    in_.reset();
    inCap_ = inLen_ = inPos_ = 0;
}

void Connection::releaseIdleBuffers() {
    // An idle connection holds no buffers until bytes arrive.
    releaseInput();
    // Bytes still waiting in out_ belong to an unsent reply and must survive the idle wait.
    if (out_.empty()) giveString(std::move(out_));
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

bool Connection::readArrivedInput() {
    // True here means the caller can go on: input is already pending, or fill() has to do the
    // waiting or report the stored end or failure.
    if (!canWaitOutside() || inPos_ != inLen_) return true;
    inPos_ = inLen_ = 0;
    reserveInput(kReadSize);
    asio::error_code ec;
    const std::size_t n = socket_.read_some(asio::buffer(in_.get(), kReadSize), ec);
    if (wouldBlock(ec)) {
        releaseIdleBuffers();
        return false;
    }
    // On an end or a failure n is 0 and the result is still true, so that the caller goes on to
    // fill() and meets the flag set below.
    inLen_ = n;
    if (ec == asio::error::eof) {
        readClosed_ = true; // fill() reports the end
    } else if (ec) {
        broken_ = true; // and fill() reports the failure
    }
    return true;
}

asio::awaitable<Result<std::size_t>> Connection::fill() {
    if (broken_) co_return Result<std::size_t>::fail("connection closed");
    if (readClosed_) co_return Result<std::size_t>::of(0);
    // A second round follows an idle wait in non-blocking mode: the buffers were given up before
    // waiting, so the read is tried again with a new block. With part of a request pending the
    // buffer must stay, and the read itself waits.
    for (;;) {
        const bool idle = inPos_ == inLen_;
        if (idle) inPos_ = inLen_ = 0;
        asio::error_code ec;
        std::size_t n = 0;
        if (tryFirst_) {
            reserveInput(kReadSize);
            n = socket_.read_some(asio::buffer(in_.get() + inLen_, kReadSize), ec);
        } else {
            ec = asio::error::would_block;
        }
        if (wouldBlock(ec)) {
            ec.clear();
            if (idle) {
                releaseIdleBuffers();
                co_await waitReadable(ec);
                if (ec) {
                    broken_ = !timedOut_; // timed out, it may still take the reply that says so
                    co_return Result<std::size_t>::fail(ec.message());
                }
                if (tryFirst_) continue;
            }
            reserveInput(kReadSize);
            if (readDeadline_) {
                n = co_await readBeforeDeadline(asio::buffer(in_.get() + inLen_, kReadSize), ec);
            } else {
                n = co_await socket_.async_read_some(asio::buffer(in_.get() + inLen_, kReadSize),
                                                     asio::redirect_error(asio::use_awaitable, ec));
            }
        }
        inLen_ += n;
        co_return readOutcome(ec, n);
    }
}

// Turns a finished read into the caller's result. End of stream arrives as an error code, so it is
// tested first; otherwise a client that merely stopped sending would break the connection and lose
// its reply.
Result<std::size_t> Connection::readOutcome(const asio::error_code& ec, std::size_t n) {
    if (ec == asio::error::eof) {
        // The client has finished sending; it may still read our answer.
        readClosed_ = true;
        return Result<std::size_t>::of(0);
    }
    if (ec) {
        broken_ = !timedOut_; // timed out, it may still take the reply that says so
        return Result<std::size_t>::fail(ec.message());
    }
    return Result<std::size_t>::of(n);
}

asio::awaitable<Result<std::size_t>> Connection::readSome(char* buf, std::size_t size) {
    if (broken_) co_return Result<std::size_t>::fail("connection closed");
    if (readClosed_) co_return Result<std::size_t>::of(0);
    asio::error_code ec;
    std::size_t n = 0;
    if (tryFirst_) n = socket_.read_some(asio::buffer(buf, size), ec);
    if (!tryFirst_ || wouldBlock(ec)) {
        ec.clear();
        if (readDeadline_) {
            n = co_await readBeforeDeadline(asio::buffer(buf, size), ec);
        } else {
            n = co_await socket_.async_read_some(asio::buffer(buf, size),
                                                 asio::redirect_error(asio::use_awaitable, ec));
        }
    }
    co_return readOutcome(ec, n);
}

// Not a coroutine itself: without a deadline the wait costs what it did before.
asio::awaitable<void> Connection::waitReadable(asio::error_code& ec) {
    // The returned awaitable keeps a reference to ec, so ec must outlive the wait.
    if (readDeadline_) return waitBeforeDeadline(ec);
    return socket_.async_wait(asio::socket_base::wait_read, asio::redirect_error(asio::use_awaitable, ec));
}

void Connection::setReadDeadline(std::chrono::steady_clock::time_point at) {
    // The time is absolute, so one deadline can span several reads; each wait arms the timer
    // again. The timer outlives clearReadDeadline() and is reused.
    if (!deadlineTimer_) deadlineTimer_ = std::make_unique<asio::steady_timer>(socket_.get_executor());
    readDeadline_ = at;
}

bool Connection::deadlinePassed(asio::error_code& ec) {
    // Requires a set deadline. It is consulted only on the way into a wait, so with tryFirst_
    // bytes that have already arrived are still read after the deadline.
    if (std::chrono::steady_clock::now() < *readDeadline_) return false;
    timedOut_ = true;
    ec = asio::error::timed_out;
    return true;
}

// The operation and the timer race; whichever ends first cancels the other,
// and the connection's coroutine goes on once both have ended.
asio::awaitable<std::size_t> Connection::readBeforeDeadline(asio::mutable_buffer into, asio::error_code& ec) {
    using namespace asio::experimental::awaitable_operators;
    if (deadlinePassed(ec)) co_return 0;
    deadlineTimer_->expires_at(*readDeadline_);
    asio::error_code timerError;
    // Both operations redirect their errors instead of throwing, so a read that fails also counts
    // as finished and wins with index 0, its error left in ec.
    auto first = co_await (socket_.async_read_some(into, asio::redirect_error(asio::use_awaitable, ec)) ||
                           deadlineTimer_->async_wait(asio::redirect_error(asio::use_awaitable, timerError)));
    if (first.index() == 0) co_return std::get<0>(first);
    timedOut_ = true;
    // Replaces the cancellation error that the losing read left in ec.
    ec = asio::error::timed_out;
    co_return 0;
}

asio::awaitable<void> Connection::waitBeforeDeadline(asio::error_code& ec) {
    using namespace asio::experimental::awaitable_operators;
    if (deadlinePassed(ec)) co_return;
    deadlineTimer_->expires_at(*readDeadline_);
    asio::error_code timerError;
    auto first = co_await (
        socket_.async_wait(asio::socket_base::wait_read, asio::redirect_error(asio::use_awaitable, ec)) ||
        deadlineTimer_->async_wait(asio::redirect_error(asio::use_awaitable, timerError)));
    if (first.index() == 0) co_return;
    timedOut_ = true;
    ec = asio::error::timed_out;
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
    // The limit is inclusive: 4,000 buffered bytes plus 96 stay in memory until the next flush or
    // overflow, while 4,000 plus 97 go out now.
    if (out_.size() + total <= kWriteBufferSize) {
        reserveFromSpares(out_, kWriteBufferSize); // room for it all at once, not grown piece by piece
        for (std::string_view piece : pieces) out_.append(piece);
        co_return Status::ok();
    }
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(pieces.size() + 1);
    buffers.push_back(asio::buffer(out_));
    for (std::string_view piece : pieces) buffers.push_back(asio::buffer(piece.data(), piece.size()));
    co_return co_await send(buffers);
}

asio::awaitable<Status> Connection::flush() {
    if (out_.empty()) co_return Status::ok();
    if (broken_) {
        out_.clear();
        co_return Status::fail("connection closed");
    }
    const std::array<asio::const_buffer, 1> buffers{asio::buffer(out_)};
    co_return co_await send(buffers);
}

asio::awaitable<Result<std::int64_t>> Connection::sendFile(const os::FileHandle& file, std::int64_t offset,
                                                           std::int64_t count) {
    responseStarted = true;
    // The head waits for the file's first bytes, so that it leaves with them.
    const bool held = !out_.empty();
    if (held) os::holdPartialSegments(socket_, true);
    if (Status flushed = co_await flush(); !flushed) co_return Result<std::int64_t>::fail(flushed);
    // flush() reports success for an empty buffer even on a broken connection, so the flag needs
    // its own check.
    if (broken_) co_return Result<std::int64_t>::fail("connection closed");
    Result<std::int64_t> sent = co_await os::sendFileSlice(socket_, file, offset, count);
    if (held) os::holdPartialSegments(socket_, false);
    if (!sent) broken_ = true;
    co_return sent;
}

asio::awaitable<Status> Connection::send(std::span<const asio::const_buffer> buffers) {
    std::size_t total = 0;
    for (const asio::const_buffer& b : buffers) total += b.size();
    asio::error_code ec;
    std::size_t sent = 0;
    if (tryFirst_) {
        // One attempt may take just part of the bytes, or none when it would block; both cases go
        // on below, while a real error skips the rest.
        sent = socket_.write_some(buffers, ec);
        if (wouldBlock(ec)) ec.clear();
    }
    if (!ec && sent < total) {
        // The rest waits on the event loop until the socket takes it.
        std::vector<asio::const_buffer> rest;
        std::size_t skip = sent;
        for (asio::const_buffer b : buffers) {
            // With buffers of 100 and 5,000 bytes and 300 sent, the first is dropped, skip falls
            // to 200, and the second starts at its byte 200.
            if (skip >= b.size()) {
                skip -= b.size();
                continue;
            }
            b += skip;
            skip = 0;
            rest.push_back(b);
        }
        co_await asio::async_write(socket_, rest, asio::redirect_error(asio::use_awaitable, ec));
    }
    // Cleared only now, because the buffers point into out_ while the write runs.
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
    // The client sees the end of the stream after the shutdown. If it has already ended its own
    // side, or the connection failed, there is nothing to wait for.
    if (!ec && !broken_ && !readClosed_) {
        asio::steady_timer timer(socket_.get_executor(), linger);
        asio::error_code timerError;
        // Whichever ends first, the client's close or the linger, cancels the other.
        co_await (drainUntilClosed() || timer.async_wait(asio::redirect_error(asio::use_awaitable, timerError)));
    }
    closeNow();
}

// Reads and discards until an error, which includes end of stream and the cancellation by the
// linger timer. Received bytes left unread at the close can make the system send a reset.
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
