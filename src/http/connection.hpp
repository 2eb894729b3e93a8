#pragma once
// One accepted connection's byte streams: a read buffer (4,096 bytes a read)
// and an output buffer that goes to the network once it holds 4,096 bytes.
//
// Where the platform's event loop is readiness-based (Linux), the socket is in
// non-blocking mode: reads and writes are tried at once and only wait on the
// event loop when they would block, which saves a trip through the scheduler
// (often a wake-up of another thread) for every request. Elsewhere every read
// and write is an operation of the event loop.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "base/result.hpp"
#include "http/spare_buffers.hpp"
#include "os/files.hpp"

namespace hostpulse::http {

class Connection {
public:
    static constexpr std::size_t kReadSize = kSpareBlockSize;
    static constexpr std::size_t kWriteBufferSize = 4096;

    explicit Connection(asio::ip::tcp::socket socket);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    asio::ip::tcp::socket& socket() { return socket_; }

    // Unconsumed input.
    std::string_view buffered() const { return std::string_view(in_.get() + inPos_, inLen_ - inPos_); }
    void consume(std::size_t n);
    // Reads once more from the socket, appending to the input; 0 at end of stream.
    asio::awaitable<Result<std::size_t>> fill();
    // Reads into `buf` straight from the socket (the input buffer must be empty).
    asio::awaitable<Result<std::size_t>> readSome(char* buf, std::size_t size);
    // Drops consumed input and, when nothing is pending, the buffer's memory.
    void compactInput();

    // Between requests: reads what has arrived without waiting. False when
    // nothing has (the caller then waits for the socket to become readable,
    // holding no buffers) or when reads cannot be tried at once (then fill()
    // waits by itself).
    bool readArrivedInput();
    // Whether readArrivedInput() can ever find nothing to read.
    bool canWaitOutside() const { return tryFirst_ && !broken_ && !readClosed_; }

    // Waits until the socket has something to read (or has failed, `ec`);
    // under the read deadline, if one is set.
    asio::awaitable<void> waitReadable(asio::error_code& ec);

    // Reads that would wait past `at` fail instead, and the connection is then
    // timed out. The timer is only made at the first deadline set.
    void setReadDeadline(std::chrono::steady_clock::time_point at);
    void clearReadDeadline() { readDeadline_.reset(); }
    // Whether a read failed for its deadline.
    bool timedOut() const { return timedOut_; }

    // Buffered output.
    asio::awaitable<Status> write(std::string_view bytes);
    // Writes the pieces in order after what is buffered. Pieces that fit the
    // buffer are copied into it; otherwise everything goes out at once in one
    // gathered write, large bodies without being copied.
    asio::awaitable<Status> writePieces(std::span<const std::string_view> pieces);
    asio::awaitable<Status> flush();
    // Sends what is buffered, then `count` bytes of `file` from `offset`
    // straight from the file to the socket. Returns the file bytes sent: fewer
    // only when the file ended sooner.
    asio::awaitable<Result<std::int64_t>> sendFile(const os::FileHandle& file, std::int64_t offset, std::int64_t count);
    // Set once a read or write has failed; the connection is then done.
    bool broken() const { return broken_; }

    // Per-request: whether any byte of the current response has been queued.
    bool responseStarted = false;

    // Half-closes, waits up to `linger` for the client to close (so it reads
    // the reply instead of a reset), then closes.
    asio::awaitable<void> closeGracefully(std::chrono::milliseconds linger);
    void closeNow();

private:
    // What a read that ended with `ec` after `n` bytes means for the connection.
    Result<std::size_t> readOutcome(const asio::error_code& ec, std::size_t n);

    asio::awaitable<void> drainUntilClosed();
    // The socket's read, and its wait for readability, ended at the read
    // deadline (which is set); `ec` is timed_out then.
    asio::awaitable<std::size_t> readBeforeDeadline(asio::mutable_buffer into, asio::error_code& ec);
    asio::awaitable<void> waitBeforeDeadline(asio::error_code& ec);
    // Whether the set deadline has passed (and the connection is timed out now).
    bool deadlinePassed(asio::error_code& ec);
    // Sends the buffers (the first one is the output buffer's bytes) and
    // empties the output buffer.
    asio::awaitable<Status> send(std::span<const asio::const_buffer> buffers);
    // Room for `n` more input bytes after the buffered ones.
    void reserveInput(std::size_t n);
    void releaseInput();
    // Frees the input and output buffers of a connection waiting for a request.
    void releaseIdleBuffers();

    asio::ip::tcp::socket socket_;
    // Input: bytes [inPos_, inLen_) of in_ are unconsumed. Not a std::string,
    // whose resize would clear every byte before each read.
    std::unique_ptr<char[]> in_;
    std::size_t inCap_ = 0;
    std::size_t inLen_ = 0;
    std::size_t inPos_ = 0;
    std::string out_;
    bool broken_ = false;
    bool readClosed_ = false; // the client shut down its sending side
    bool tryFirst_ = false;   // the socket is non-blocking, so reads and writes can be tried at once
    std::optional<std::chrono::steady_clock::time_point> readDeadline_;
    std::unique_ptr<asio::steady_timer> deadlineTimer_; // made at the first deadline (an idle connection stays small)
    bool timedOut_ = false;
};

} // namespace hostpulse::http
