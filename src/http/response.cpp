/*
 * Turns what a handler writes into one HTTP/1.x response on a connection. The status and headers
 * are fixed first, the body gathers in a small buffer, and the head is formed only when the
 * framing has to be chosen: on overflow, before a file, or at the end in finish. The head leaves
 * with the next sendBody call, so bytes handed straight to the connection, such as a file's or the
 * last chunk, must come after one. The running body count includes buffered bytes and those a HEAD
 * request never sends, because both length checks and the computed Content-Length rest on it.
 */
#include "http/response.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <string>
#include <string_view>

#include "base/http_date.hpp"
#include "os/clock.hpp"
#include "http/connection.hpp"
#include "http/request.hpp"
#include "http/spare_buffers.hpp"

namespace hostpulse::http {
namespace {

// Header values never put a raw CR or LF on the wire.
void appendFieldValue(std::string& out, std::string_view v) {
    // Each CR or LF becomes one space, so a value such as "a\r\nX: b" stays on its own header line
    // instead of starting a second one.
    for (char c : v) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

bool anyValueHasToken(const Headers& h, std::string_view name, std::string_view token) {
    for (const HeaderField& f : h.values(name)) {
        if (hasToken(f.value, token)) return true;
    }
    return false;
}

std::string hexSize(std::size_t n) {
    // A 64-bit size needs at most 16 hex digits, so the conversion cannot run out of room and ec
    // needs no check; 2058 gives "80a".
    char buf[24];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, n, 16);
    return std::string(buf, p);
}

// The Date header's text, formed at most once a second. Kept in plain arrays:
// a thread_local with a destructor is not sound in every build (see
// os/thread_exit.hpp).
std::string_view currentDate() {
    constexpr std::size_t kRoom = 40; // "Sun, 06 Nov 1994 08:49:37 GMT" is 29
    // Each thread has its own copy, so no lock is needed. The returned view points into these
    // arrays and may change at the thread's next call, so the caller must copy the text at once,
    // as commit does.
    thread_local std::int64_t cachedSecond = -1;
    thread_local std::array<char, kRoom> cached{};
    thread_local std::size_t cachedLength = 0;
    std::int64_t now = os::unixNow();
    if (now != cachedSecond) {
        const std::string formed = formatHTTPDate(now);
        cachedLength = std::min(formed.size(), kRoom);
        std::copy_n(formed.begin(), cachedLength, cached.begin());
        cachedSecond = now;
    }
    return {cached.data(), cachedLength};
}

} // namespace

std::string_view statusText(int status) {
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    // An unknown code still makes a valid status line, with nothing after the space that follows
    // the number.
    default: return "";
    }
}

bool bodyAllowedForStatus(int status) {
    if (status >= 100 && status <= 199) return false;
    return status != 204 && status != 304;
}

ResponseWriter::ResponseWriter(Connection& conn, const Request& req) : conn_(conn), req_(req) {}

ResponseWriter::~ResponseWriter() {
    giveString(std::move(buffer_));
    giveString(std::move(pendingHead_));
}

void ResponseWriter::writeHeader(int status) {
    // The first call wins. A handler's later status is ignored, and so is the default 200 that
    // write, sendFile and finish would otherwise set.
    if (wroteHeader_) return;
    wroteHeader_ = true;
    // Only three-digit codes reach the status line: 99 or 1000 becomes 500, while an unlisted 299
    // is kept.
    status_ = status < 100 || status > 999 ? 500 : status;
    if (const auto lengths = header_.values("Content-Length"); !lengths.empty()) {
        const std::string_view v = lengths.front().value;
        std::int64_t n = -1;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        // The whole value must be a non-negative number: "12x" stops short of the end and "-5" is
        // below zero, so both count as no declared length.
        if (ec == std::errc() && p == v.data() + v.size() && n >= 0) {
            declaredLength_ = n;
        } else {
            // The snapshot comes first so that the removal touches only the wire copy; the map the
            // handler sees keeps its field.
            takeSnapshot();
            fixedHeader_.remove("Content-Length"); // a length we cannot keep to is not sent
        }
    }
    sendBody_ = req_.method != "HEAD" && bodyAllowedForStatus(status_);
}

void ResponseWriter::takeSnapshot() {
    fixedHeader_ = header_;
    snapshot_ = true;
}

// Chooses how the client will find the end of the body, then forms the head in pendingHead_
// without sending it. handlerDone means the whole body is already counted in written_, so that
// count can serve as the Content-Length. Otherwise, with no declared length, HTTP/1.1 gets chunks
// and HTTP/1.0 reads until the connection closes. It must run once per response, after
// writeHeader.
void ResponseWriter::commit(bool handlerDone) {
    committed_ = true;
    const Headers& h = fixedHeader();
    const bool isHead = req_.method == "HEAD";
    const bool allowed = bodyAllowedForStatus(status_);
    // Fields of the handler's that this response leaves out.
    bool dropLength = false;
    bool dropTransferEncoding = false;
    bool dropType = false;
    std::string addLength;
    if (!allowed) {
        dropLength = true;
        dropTransferEncoding = true;
        dropType = status_ == 304;
        declaredLength_ = -1;
    } else if (declaredLength_ < 0) {
        // The framing is picked here, so a Transfer-Encoding set by the handler would contradict
        // it or appear twice.
        dropTransferEncoding = true;
        if (handlerDone) {
            // A HEAD response with nothing written gets no length, since a 0 would say that the
            // body of the matching GET is empty.
            if (!isHead || written_ > 0) addLength = std::to_string(written_);
        } else if (!isHead) {
            if (req_.protoAtLeast(1, 1)) chunked_ = true;
            else closeAfter_ = true;
        }
    }
    // HTTP/1.0 has no chunks, so its connection can stay open only if the client can tell from the
    // head where the response ends.
    const bool knownLength = declaredLength_ >= 0 || !addLength.empty() || !allowed;

    if (anyValueHasToken(req_.header, "Connection", "close") || anyValueHasToken(h, "Connection", "close")) {
        closeAfter_ = true;
    }
    std::string connection;
    // HTTP/1.0 closes unless the client asked for keep-alive, and the reply must confirm it;
    // HTTP/1.1 stays open by default, so only a close is announced.
    if (!req_.protoAtLeast(1, 1)) {
        if (!closeAfter_ && knownLength && anyValueHasToken(req_.header, "Connection", "keep-alive")) {
            connection = "keep-alive";
        } else {
            closeAfter_ = true;
        }
    } else if (closeAfter_) {
        connection = "close";
    }
    // Only the generated field is dropped; closeAfter_ keeps its value, so the connection may
    // still end after the response.
    if (h.has("Connection")) connection.clear(); // the handler said it itself

    std::string& head = pendingHead_;
    head.clear();
    if (head.capacity() < kHeadRoom) head = takeString(kHeadRoom);
    head += req_.protoAtLeast(1, 1) ? "HTTP/1.1 " : "HTTP/1.0 ";
    head += std::to_string(status_);
    head += ' ';
    head += statusText(status_);
    head += "\r\n";
    for (const auto& [name, value] : h.fields) {
        if ((dropLength && name == "Content-Length") || (dropTransferEncoding && name == "Transfer-Encoding") ||
            (dropType && name == "Content-Type")) {
            continue;
        }
        head += name;
        head += ": ";
        appendFieldValue(head, value);
        head += "\r\n";
    }
    if (!h.has("Date")) {
        head += "Date: ";
        head += currentDate();
        head += "\r\n";
    }
    if (!addLength.empty()) {
        head += "Content-Length: ";
        head += addLength;
        head += "\r\n";
    }
    if (!connection.empty()) {
        head += "Connection: ";
        head += connection;
        head += "\r\n";
    }
    if (chunked_) head += "Transfer-Encoding: chunked\r\n";
    head += "\r\n";
}

asio::awaitable<Status> ResponseWriter::sendBody(std::string_view first, std::string_view second) {
    // Taking the head out of the member means that a later call finds it empty and cannot send it
    // twice. The local string also keeps the bytes alive while the pieces point at them.
    std::string head = std::move(pendingHead_);
    pendingHead_.clear();
    const std::size_t size = first.size() + second.size();
    // An empty body must produce no chunk: a chunk of size zero would tell the client that the
    // body is over.
    const bool body = sendBody_ && size > 0;
    std::string sizeLine;
    // Five is the fullest case: head, chunk size line, first, second and the chunk's closing CRLF.
    std::array<std::string_view, 5> pieces{};
    std::size_t n = 0;
    if (!head.empty()) pieces[n++] = head;
    if (body) {
        if (chunked_) {
            sizeLine = hexSize(size) + "\r\n";
            pieces[n++] = sizeLine;
        }
        pieces[n++] = first;
        pieces[n++] = second;
        if (chunked_) pieces[n++] = "\r\n";
    }
    if (n == 0) co_return Status::ok();
    const std::span<const std::string_view> view(pieces.data(), n);
    Status sent = co_await conn_.writePieces(view);
    giveString(std::move(head));
    co_return sent;
}

asio::awaitable<Status> ResponseWriter::write(std::string_view bytes) {
    if (!wroteHeader_) writeHeader(200);
    if (!bodyAllowedForStatus(status_)) {
        co_return Status::fail("http: request method or response status code does not allow body");
    }
    if (bytes.empty()) co_return Status::ok();
    // A write that does not fit is refused whole. With 10 declared and 8 written, 3 more bytes
    // fail and the count stays at 8.
    if (declaredLength_ >= 0 && written_ + static_cast<std::int64_t>(bytes.size()) > declaredLength_) {
        co_return Status::fail("http: wrote more than the declared Content-Length");
    }
    written_ += static_cast<std::int64_t>(bytes.size());
    if (!sendBody_) {
        // HEAD: counted, never sent; the head goes out once the buffer would have overflowed.
        if (!committed_ && written_ > static_cast<std::int64_t>(kBodyBufferSize)) {
            commit(false);
            co_return co_await sendBody({}, {});
        }
        co_return Status::ok();
    }
    // Exactly 2,048 bytes still fit. With 2,000 buffered, 48 more are held, but 49 send all 2,049
    // as one piece, with the size line "801" when chunked.
    if (buffer_.size() + bytes.size() <= kBodyBufferSize) {
        reserveFromSpares(buffer_, kBodyBufferSize); // room for the whole buffer at once
        buffer_.append(bytes);
        co_return Status::ok();
    }
    if (!committed_) commit(false);
    // What is buffered and the new bytes go out as one piece of the body.
    Status sent = co_await sendBody(buffer_, bytes);
    // The buffer may be emptied only now, because the pieces being sent pointed into it.
    buffer_.clear();
    co_return sent;
}

asio::awaitable<Status> ResponseWriter::sendFile(const os::FileHandle& file, std::int64_t offset, std::int64_t count) {
    if (!wroteHeader_) writeHeader(200);
    if (!bodyAllowedForStatus(status_)) {
        co_return Status::fail("http: request method or response status code does not allow body");
    }
    if (count <= 0) co_return Status::ok();
    // A declared length also rules out chunking, so the file's bytes can follow the head with no
    // framing around them.
    if (declaredLength_ < 0)
        co_return Status::fail("http: a file is sent as it is only under a declared Content-Length");
    if (written_ + count > declaredLength_) co_return Status::fail("http: wrote more than the declared Content-Length");
    if (!sendBody_) {
        written_ += count; // HEAD: counted, never sent
        co_return Status::ok();
    }
    if (!committed_) commit(false);
    // The head and any buffered bytes must go ahead of the file, or the body would arrive out of
    // order.
    Status queued = co_await sendBody(buffer_, {});
    buffer_.clear();
    if (!queued) co_return queued;
    Result<std::int64_t> sent = co_await conn_.sendFile(file, offset, count);
    if (!sent) co_return Status::fail(sent.message());
    // Counts what really went out: with 100 declared and 60 sent, finish sees the gap and has the
    // connection closed.
    written_ += sent.value();
    if (sent.value() < count) co_return Status::fail("http: the file ended before the declared Content-Length");
    co_return Status::ok();
}

asio::awaitable<Status> ResponseWriter::finish() {
    if (!wroteHeader_) writeHeader(200);
    // Still uncommitted here means that the body never overflowed, so it is all in the buffer and
    // its exact length can be sent.
    if (!committed_) commit(true);
    Status s = co_await sendBody(buffer_, {});
    buffer_.clear();
    if (!s) co_return s;
    if (chunked_) {
        // The zero-size chunk ends a chunked body; without it the client would keep waiting on an
        // open connection.
        s = co_await conn_.write("0\r\n\r\n");
        if (!s) co_return s;
    }
    if (declaredLength_ >= 0 && sendBody_ && written_ < declaredLength_) {
        closeAfter_ = true; // the client waits for bytes that will never come
    }
    co_return Status::ok();
}

asio::awaitable<void> writeErrorReply(ResponseWriter& w, std::string_view message, int status) {
    // Both fields must be set before writeHeader, which fixes the headers, so this is meant for a
    // response whose status is not set yet.
    w.header().set("Content-Type", "text/plain; charset=utf-8");
    w.header().set("X-Content-Type-Options", "nosniff");
    w.writeHeader(status);
    std::string body(message);
    body.push_back('\n');
    (void)co_await w.write(body);
}

} // namespace hostpulse::http
