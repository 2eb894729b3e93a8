/*
 * Streams a request body from its connection, of fixed length or chunked, and leaves whatever
 * follows the body in the connection's buffer. BodyReader::read does the work piece by piece;
 * readBody and readWholeBody call it on behalf of a request, and drain calls it to discard the
 * rest. The first read that needs data also sends a pending 100 Continue and starts the deadline.
 * A body that breaks off, is malformed or grows too large marks the reader failed, and later reads
 * fail too.
 */
#include "http/body.hpp"

#include <algorithm>
#include <cstring>

#include "http/connection.hpp"
#include "http/request.hpp"

namespace hostpulse::http {
namespace {
// Kept out of co_return expressions: g++ 12 mishandles temporaries of a
// conditional expression there.
std::string readFailure(const Result<std::size_t>& r) { return r ? std::string("unexpected EOF") : r.message(); }
} // namespace

BodyReader::BodyReader(Connection& conn, BodyKind kind, std::int64_t length)
    : conn_(conn), kind_(kind), remaining_(kind == BodyKind::Length ? length : 0) {}

bool BodyReader::atEnd() const {
    switch (kind_) {
    case BodyKind::None: return true;
    case BodyKind::Length: return remaining_ == 0;
    case BodyKind::Chunked: return chunked_.done();
    }
    return true;
}

// Returns at least one byte, or 0 at the end of the body or for a `size` of 0. Callers loop until
// 0, so a connection that closes early must come back as a failure, or a cut-off body would pass
// for a whole one.
asio::awaitable<Result<std::size_t>> BodyReader::read(char* buf, std::size_t size) {
    using R = Result<std::size_t>;
    if (failed_) co_return R::fail("http: invalid request body");
    if (atEnd() || size == 0) co_return R::of(0);
    if (continuePending_) {
        continuePending_ = false;
        continueExpected_ = true;
        // Once a response has begun, an interim reply would land in the middle of it, so it is
        // left out.
        if (!conn_.responseStarted) {
            Status s = co_await conn_.write("HTTP/1.1 100 Continue\r\n\r\n");
            if (s) s = co_await conn_.flush();
            conn_.responseStarted = false; // the interim reply is no part of the response
            if (!s) co_return R::fail(s.message());
        }
    }
    // Set once for the whole body: a client that trickles bytes does not gain time with each read.
    if (timeout_.count() > 0 && !deadlineSet_) {
        deadlineSet_ = true;
        conn_.setReadDeadline(std::chrono::steady_clock::now() + timeout_);
    }
    if (kind_ == BodyKind::Length) {
        std::size_t want = static_cast<std::size_t>(
            std::min<std::int64_t>(remaining_, static_cast<std::int64_t>(size)));
        std::string_view have = conn_.buffered();
        // With nothing buffered and a large enough request, the bytes go straight into the
        // caller's buffer, saving a copy. `want` never exceeds remaining_, so this cannot read
        // past the body.
        if (have.empty() && want >= Connection::kReadSize) {
            auto r = co_await conn_.readSome(buf, want);
            if (!r || r.value() == 0) {
                failed_ = true;
                co_return R::fail(readFailure(r));
            }
            remaining_ -= static_cast<std::int64_t>(r.value());
            co_return R::of(r.value());
        }
        if (have.empty()) {
            auto r = co_await conn_.fill();
            if (!r || r.value() == 0) {
                failed_ = true;
                co_return R::fail(readFailure(r));
            }
            have = conn_.buffered();
        }
        // Buffered bytes beyond `want` may belong to the next request and stay where they are. The
        // copy comes before consume because `have` views the connection's buffer.
        std::size_t n = std::min(want, have.size());
        std::memcpy(buf, have.data(), n);
        conn_.consume(n);
        remaining_ -= static_cast<std::int64_t>(n);
        co_return R::of(n);
    }
    // chunked
    for (;;) {
        std::string_view have = conn_.buffered();
        if (!have.empty()) {
            std::size_t produced = 0;
            std::size_t used = chunked_.decode(have, buf, size, produced);
            conn_.consume(used);
            if (chunked_.error) {
                failed_ = true;
                co_return R::fail(*chunked_.error);
            }
            received_ += static_cast<std::int64_t>(produced);
            // Counted after decoding, so chunk sizes and line breaks do not weigh in; a body of
            // exactly maxBytes_ still passes.
            if (maxBytes_ > 0 && received_ > maxBytes_) {
                failed_ = tooLarge_ = true;
                co_return R::fail("http: request body too large");
            }
            // Input may hold only framing, such as a size line, and produce nothing. Returning 0
            // then would look like the end, so the loop fetches more unless the decoder is done.
            if (produced > 0 || chunked_.done()) co_return R::of(produced);
        }
        auto r = co_await conn_.fill();
        if (!r || r.value() == 0) {
            failed_ = true;
            co_return R::fail(readFailure(r));
        }
    }
}

asio::awaitable<bool> BodyReader::drain(std::int64_t limit) {
    // A known length over the limit is refused before anything is read.
    if (kind_ == BodyKind::Length && remaining_ > limit) co_return false;
    char sink[4096];
    std::int64_t dropped = 0;
    while (!atEnd()) {
        if (dropped > limit) co_return false;
        auto r = co_await read(sink, sizeof sink);
        if (!r) co_return false;
        dropped += static_cast<std::int64_t>(r.value());
    }
    // The last read can pass the limit by up to a sink's worth and still reach the end, hence this
    // final comparison.
    co_return dropped <= limit;
}

asio::awaitable<Result<std::size_t>> readBody(Request& r, char* buf, std::size_t size) {
    // A request without a reader counts as having an empty body.
    if (r.body == nullptr) co_return Result<std::size_t>::of(0);
    co_return co_await r.body->read(buf, size);
}

asio::awaitable<Result<std::string>> readWholeBody(Request& r) {
    std::string all;
    char buf[16384];
    for (;;) {
        auto n = co_await readBody(r, buf, sizeof buf);
        if (!n) co_return Result<std::string>::fail(n.message());
        if (n.value() == 0) co_return Result<std::string>::of(std::move(all));
        all.append(buf, n.value());
    }
}

} // namespace hostpulse::http
