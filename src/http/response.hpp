#pragma once
// The response writer handed to handlers.
//
// Writes are held in a 2,048-byte body buffer; status and headers are committed
// when that buffer first overflows or when the handler returns. A response whose
// whole body fit gets a Content-Length; otherwise HTTP/1.1 responses are chunked
// and HTTP/1.0 responses are delimited by closing the connection.
#include <cstdint>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/result.hpp"
#include "http/headers.hpp"
#include "os/files.hpp"

namespace hostpulse::http {

class Connection;
struct Request;

class ResponseWriter {
public:
    static constexpr std::size_t kBodyBufferSize = 2048;
    static constexpr std::size_t kHeadRoom = 256; // a usual status line and headers

    ResponseWriter(Connection& conn, const Request& req);
    ~ResponseWriter();
    ResponseWriter(const ResponseWriter&) = delete;
    ResponseWriter& operator=(const ResponseWriter&) = delete;

    // The header map; fill it before setting the status or writing.
    Headers& header() {
        // Once the status is set, what goes on the wire is the map as it was
        // then; it is copied only when the handler may change this one.
        if (wroteHeader_ && !snapshot_) takeSnapshot();
        return header_;
    }

    // Fixes the status and the headers; later calls change nothing.
    void writeHeader(int status);

    // Writes body bytes (status 200 first if none was set).
    asio::awaitable<Status> write(std::string_view bytes);

    // Writes `count` bytes of `file` from `offset` as the next body bytes,
    // straight from the file to the connection (what was written before goes
    // first). Only for a response with a declared Content-Length, which the
    // bytes must fit. Fails when the file ends sooner (it was cut meanwhile):
    // the bytes that were sent count, so the connection ends after the
    // response, as for any body shorter than declared.
    asio::awaitable<Status> sendFile(const os::FileHandle& file, std::int64_t offset, std::int64_t count);

    // --- used by the server ---
    int status() const { return status_; }
    bool committed() const { return committed_; }
    std::int64_t bytesWritten() const { return written_; }
    // Completes the response after the handler has returned.
    asio::awaitable<Status> finish();
    // Whether the connection must end after this response.
    bool closeAfter() const { return closeAfter_; }
    void requireClose() { closeAfter_ = true; }

private:
    void takeSnapshot();
    // The headers that go on the wire.
    const Headers& fixedHeader() const { return snapshot_ ? fixedHeader_ : header_; }
    void commit(bool handlerDone);
    // Sends the pending head, then `first` and `second` as one piece of the body
    // (one chunk when chunked), without copying them.
    asio::awaitable<Status> sendBody(std::string_view first, std::string_view second);

    Connection& conn_;
    const Request& req_;
    Headers header_;        // what the handler fills
    Headers fixedHeader_;   // snapshot of header_ as it was when the status was set
    bool snapshot_ = false; // whether fixedHeader_ holds it (else header_ is unchanged since)
    int status_ = 0;
    bool wroteHeader_ = false;
    bool committed_ = false;
    bool chunked_ = false;
    bool sendBody_ = true; // false for HEAD and for statuses without a body
    bool closeAfter_ = false;
    std::int64_t declaredLength_ = -1;
    std::int64_t written_ = 0;
    std::string buffer_;
    std::string pendingHead_; // status line and headers, not yet queued
};

// The service's one error-reply form: Content-Type "text/plain; charset=utf-8",
// X-Content-Type-Options "nosniff", the status, and the message plus "\n" as body.
asio::awaitable<void> writeErrorReply(ResponseWriter& w, std::string_view message, int status);

// The standard reason phrase of a status code ("" when unknown).
std::string_view statusText(int status);

// Whether a response with this status may carry a body.
bool bodyAllowedForStatus(int status);

} // namespace hostpulse::http
