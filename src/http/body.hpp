#pragma once
// The request body as a stream: a fixed length, or chunked.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include <asio/awaitable.hpp>

#include "base/result.hpp"
#include "http/chunked.hpp"
#include "http/parser.hpp"

namespace hostpulse::http {

class Connection;

class BodyReader {
public:
    BodyReader(Connection& conn, BodyKind kind, std::int64_t length);

    // "Expect: 100-continue": the interim reply goes out at the first read.
    void expectContinue() { continuePending_ = true; }
    bool continueWasExpected() const { return continueExpected_ || continuePending_; }

    // From the first read on, the whole body must arrive within `timeout` (0:
    // no deadline), and a chunked body may not grow beyond `maxBytes` (0: no limit).
    void limit(std::chrono::milliseconds timeout, std::int64_t maxBytes) {
        timeout_ = timeout;
        maxBytes_ = maxBytes;
    }

    asio::awaitable<Result<std::size_t>> read(char* buf, std::size_t size);

    bool atEnd() const;
    bool failed() const { return failed_; }
    // Whether reading stopped at the body limit.
    bool tooLarge() const { return tooLarge_; }
    bool hasBody() const { return kind_ != BodyKind::None; }
    // Reads and drops the rest of the body, at most `limit` bytes; true when the end was reached.
    asio::awaitable<bool> drain(std::int64_t limit);

private:
    Connection& conn_;
    BodyKind kind_;
    std::int64_t remaining_;
    ChunkedDecoder chunked_;
    bool continuePending_ = false;
    bool continueExpected_ = false;
    bool failed_ = false;
    std::chrono::milliseconds timeout_{0};
    std::int64_t maxBytes_ = 0;
    std::int64_t received_ = 0; // chunked: the body's bytes so far
    bool deadlineSet_ = false;
    bool tooLarge_ = false;
};

} // namespace hostpulse::http
