/*
 * Drives the HTTP server over real TCP connections and compares the bytes it sends back. One route
 * table and one running server serve the whole ServerTest suite, and tests pick a route whose
 * handler provokes the case at hand: small or large bodies, an unread request body, a throw. Dates
 * are masked so that whole replies can be compared as text; tests of connection reuse hold a
 * RawClient open and read response by response. The last two tests work without the fixture, one
 * on the route table alone and one on runServer with its stop request.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/log.hpp"
#include "http/routes.hpp"
#include "http/server.hpp"
#include "support/http_test_server.hpp"
#include "sysinfo/underwine.hpp"

using namespace hostpulse::http;
using testsupport::maskDate;
using testsupport::RawClient;

namespace {

Handler writes(std::string text, std::string type = "text/plain; charset=utf-8") {
    // The captures live in the lambda object, not in the coroutine frame, so the Handler must stay
    // alive until the coroutine has finished. With an empty type the handler sets no Content-Type.
    return [text, type](ResponseWriter& w, Request&) -> asio::awaitable<void> {
        if (!type.empty()) w.header().set("Content-Type", type);
        (void)co_await w.write(text);
    };
}

// The suite shares one server, which works because the handlers keep no state between requests.
// The members are static because SetUpTestSuite runs once, before any fixture object exists.
class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        table_ = new RouteTable();
        RouteTable& t = *table_;
        (void)registerRoute(t, "/save_historical_data", writes("save"));
        (void)registerRoute(t, "/history", writes("history"));
        (void)registerRoute(t, "/", [](ResponseWriter& w, Request& r) -> asio::awaitable<void> {
            // The catch-all echoes the path it was given, so a reply of "static:/history/" shows
            // both that no closer route matched and which path the handler saw.
            w.header().set("Content-Type", "text/plain; charset=utf-8");
            (void)co_await w.write("static:" + r.path);
        });
        (void)registerRoute(t, "/system_info", writes("sysinfo"));
        (void)registerRoute(t, "/nothing", [](ResponseWriter&, Request&) -> asio::awaitable<void> { co_return; });
        (void)registerRoute(t, "/echo", [](ResponseWriter& w, Request& r) -> asio::awaitable<void> {
            auto body = co_await readWholeBody(r);
            w.header().set("Content-Type", "text/plain; charset=utf-8");
            const std::string text = body ? "got:" + body.value() : "error:" + body.message();
            (void)co_await w.write(text);
        });
        (void)registerRoute(t, "/ignore-body", writes("ignored"));
        (void)registerRoute(t, "/size/", [](ResponseWriter& w, Request& r) -> asio::awaitable<void> {
            // Six is the length of "/size/", so "/size/2049" gives 2049. The body goes out in
            // pieces of 100 bytes, here twenty full ones and a last one of 49, so the server is
            // not told the total in advance.
            const size_t n = std::stoul(r.path.substr(6));
            w.header().set("Content-Type", "application/octet-stream");
            std::string piece(100, 'x');
            for (size_t done = 0; done < n; done += piece.size()) {
                (void)co_await w.write(std::string_view(piece).substr(0, std::min(piece.size(), n - done)));
            }
        });
        (void)registerRoute(t, "/length", [](ResponseWriter& w, Request&) -> asio::awaitable<void> {
            w.header().set("Content-Length", "5");
            w.header().set("Content-Type", "text/plain");
            (void)co_await w.write("hello");
        });
        (void)registerRoute(t, "/not-modified", [](ResponseWriter& w, Request&) -> asio::awaitable<void> {
            w.header().set("Content-Type", "text/plain");
            w.header().set("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT");
            w.writeHeader(304);
            co_return;
        });
        (void)registerRoute(t, "/headers", [](ResponseWriter& w, Request&) -> asio::awaitable<void> {
            w.header().set("Zeta", "z");
            w.header().set("Alpha", "a");
            w.header().set("X-Injected", "one\r\nSet-Cookie: evil");
            w.header().set("Content-Type", "text/plain");
            (void)co_await w.write("h");
        });
        (void)registerRoute(t, "/panic", [](ResponseWriter& w, Request&) -> asio::awaitable<void> {
            // These seven bytes stay in the server's body buffer, so the throw comes before
            // anything has reached the client and the test can expect an empty reply.
            w.header().set("Content-Type", "text/plain");
            (void)co_await w.write("partial");
            throw std::runtime_error("index out of range");
        });
        (void)registerRoute(t, "/error", [](ResponseWriter& w, Request&) -> asio::awaitable<void> {
            w.header().set("X-Other", "kept");
            w.header().set("Content-Type", "application/json");
            co_await writeErrorReply(w, "Failed to decode JSON", 400);
        });
        server_ = new testsupport::TestServer(t);
    }
    static void TearDownTestSuite() {
        // The server was built on the table, so it goes first; the other order would free the
        // table under a running server.
        delete server_;
        delete table_;
    }
    static int port() { return server_->port(); }
    static std::string exchange(const std::string& request) { return maskDate(testsupport::exchange(port(), request)); }

    static RouteTable* table_;
    static testsupport::TestServer* server_;
};
RouteTable* ServerTest::table_ = nullptr;
testsupport::TestServer* ServerTest::server_ = nullptr;

// Starts with the CRLF that ends the status line and closes with the blank line before the body.
// It is a std::string so that the cases below can add literals to it; two literals cannot be
// joined with +.
const std::string kEH = "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";

} // namespace

TEST_F(ServerTest, RawRepliesForUnreadableRequests) {
    // These replies carry no Content-Length and no Date; the body ends with the connection. A
    // reason after the status text is repeated in the body, while the refused transfer encoding
    // has a body text of its own.
    struct Case {
        std::string request;
        std::string reply;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request: missing required Host header" + kEH +
                                       "400 Bad Request: missing required Host header"},
        {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n",
         "HTTP/1.1 400 Bad Request: malformed Host header" + kEH + "400 Bad Request: malformed Host header"},
        {"GET / HTTP/1.1\r\nHost: a\r\nBad Name: v\r\n\r\n",
         "HTTP/1.1 400 Bad Request: invalid header name" + kEH + "400 Bad Request: invalid header name"},
        {"GET / HTTP/1.1\r\nHost: a\r\nNoColon\r\n\r\n", "HTTP/1.1 400 Bad Request" + kEH + "400 Bad Request"},
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request" + kEH + "400 Bad Request"},
        {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: ten\r\n\r\n",
         "HTTP/1.1 400 Bad Request" + kEH + "400 Bad Request"},
        {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
         "HTTP/1.1 501 Not Implemented" + kEH + "Unsupported transfer encoding"},
        {"GET / HTTP/3.0\r\nHost: a\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported: unsupported protocol version" +
                                                  kEH + "505 HTTP Version Not Supported: unsupported protocol version"},
    };
    for (const auto& c : cases) EXPECT_EQ(exchange(c.request), c.reply) << c.request;
}

TEST_F(ServerTest, HeadersOverTheLimitGet431AndAClose) {
    RawClient c(port());
    // The head has 1,052,672 bytes of padding and no closing blank line, so the 431 must come from
    // counting bytes as they arrive. A server that waited for the end of the head would leave the
    // client without an answer.
    std::string head = "GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(1048576 + 4096, 'a');
    c.send(head);
    EXPECT_EQ(c.readUntilClose(std::chrono::seconds(10)),
              "HTTP/1.1 431 Request Header Fields Too Large" + kEH + "431 Request Header Fields Too Large");
}

TEST_F(ServerTest, LargeHeadersWithinTheLimitAreServed) {
    std::string reply = exchange(
        "GET /history HTTP/1.1\r\nHost: a\r\nConnection: close\r\nX-Big: " + std::string(1000000, 'a') + "\r\n\r\n");
    EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK");
}

TEST_F(ServerTest, WholeResponseOnTheWire) {
    // Headers set by the handler come first, then Date, Content-Length and Connection. In the last
    // reply below, 22 counts the 21 characters of the message and the line feed added after it.
    EXPECT_EQ(exchange("GET /history HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: <date>\r\nContent-Length: 7\r\n"
              "Connection: close\r\n\r\nhistory");
    // A handler that writes nothing: 200, Content-Length 0, no Content-Type.
    EXPECT_EQ(exchange("GET /nothing HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // The error-reply form keeps other headers and replaces Content-Type.
    EXPECT_EQ(
        exchange("GET /error HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"),
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
        "X-Other: kept\r\nDate: <date>\r\nContent-Length: 22\r\nConnection: close\r\n\r\nFailed to decode JSON\n");
}

TEST_F(ServerTest, HandlerHeadersInByteOrderAndNeverWithRawLineBreaks) {
    // The handler sets Zeta before Alpha; the reply has them sorted. CR and LF each turn into a
    // space, hence the two spaces after "one", so a header value cannot start a header line of its
    // own.
    std::string reply = exchange("GET /headers HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nAlpha: a\r\nContent-Type: text/plain\r\nX-Injected: one  Set-Cookie: evil\r\n"
                     "Zeta: z\r\nDate: <date>\r\nContent-Length: 1\r\nConnection: close\r\n\r\nh");
}

TEST_F(ServerTest, BodyBufferDecidesBetweenLengthAndChunks) {
    // The server holds back up to 2048 body bytes. A body that ends within them gets a
    // Content-Length; one byte more forces the headers out before the size is known, and HTTP/1.1
    // then needs chunks to mark the end.
    std::string fits = exchange("GET /size/2048 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_NE(fits.find("\r\nContent-Length: 2048\r\n"), std::string::npos);
    EXPECT_EQ(fits.find("Transfer-Encoding"), std::string::npos);
    EXPECT_EQ(fits.substr(fits.find("\r\n\r\n") + 4), std::string(2048, 'x'));

    std::string over = exchange("GET /size/2049 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(over.find("Content-Length"), std::string::npos);
    EXPECT_NE(over.find("\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"), std::string::npos);
    std::string body = over.substr(over.find("\r\n\r\n") + 4);
    EXPECT_EQ(body.substr(body.size() - 5), "0\r\n\r\n");
    // Reassemble the chunks.
    std::string joined;
    size_t pos = 0;
    for (;;) {
        // A chunk is a hex size, CRLF, the data and another CRLF. For "64" at position 0 the line
        // ends at 2, the 100 bytes start at 4 and the next size line is at 2 + 2 + 100 + 2 = 106.
        // Size 0 ends the loop.
        size_t eol = body.find("\r\n", pos);
        size_t n = std::stoul(body.substr(pos, eol - pos), nullptr, 16);
        if (n == 0) break;
        joined += body.substr(eol + 2, n);
        pos = eol + 2 + n + 2;
    }
    EXPECT_EQ(joined, std::string(2049, 'x'));

    // HTTP/1.0: no chunks; the body ends with the connection.
    std::string old = exchange("GET /size/5000 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(old.substr(0, 17), "HTTP/1.0 200 OK\r\n");
    EXPECT_EQ(old.find("Content-Length"), std::string::npos);
    EXPECT_EQ(old.find("Transfer-Encoding"), std::string::npos);
    EXPECT_EQ(old.substr(old.find("\r\n\r\n") + 4), std::string(5000, 'x'));
}

TEST_F(ServerTest, HeadSendsNoBody) {
    // The Content-Length is the one a GET would have, though no body follows. A handler that
    // writes nothing gets no length on HEAD, unlike the 0 it gets on GET, and a body beyond the
    // buffer gets no Transfer-Encoding either.
    EXPECT_EQ(exchange("HEAD /size/100 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nDate: <date>\r\nContent-Length: 100\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_EQ(exchange("HEAD /nothing HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nConnection: close\r\n\r\n");
    std::string big = exchange("HEAD /size/10000 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(big.substr(big.find("\r\n\r\n")), "\r\n\r\n");
    EXPECT_EQ(big.find("Transfer-Encoding"), std::string::npos);
}

TEST_F(ServerTest, DeclaredLengthAndNotModified) {
    EXPECT_EQ(exchange("GET /length HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\nDate: <date>\r\nConnection: "
              "close\r\n\r\nhello");
    EXPECT_EQ(exchange("GET /not-modified HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"),
              "HTTP/1.1 304 Not Modified\r\nLast-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\nDate: <date>\r\n"
              "Connection: close\r\n\r\n");
}

TEST_F(ServerTest, KeepAliveAndPipelining) {
    RawClient c(port());
    // Two requests in one send: answered in order on the same connection.
    c.send("GET /history HTTP/1.1\r\nHost: a\r\n\r\nGET /system_info HTTP/1.1\r\nHost: a\r\n\r\n");
    // Both replies may arrive together, and the Content-Length is what tells where the first one
    // ends. Both bodies are seven bytes long, which is why the last seven characters are compared.
    std::string first = c.readResponse();
    std::string second = c.readResponse();
    EXPECT_EQ(first.substr(first.size() - 7), "history");
    EXPECT_EQ(second.substr(second.size() - 7), "sysinfo");
    EXPECT_EQ(first.find("Connection:"), std::string::npos);
    // Still open for a third.
    c.send("GET /nothing HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    std::string third = c.readResponse();
    EXPECT_NE(third.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_TRUE(c.closedByPeer());
}

TEST_F(ServerTest, Http10KeepAliveOnlyWhenAskedAndLengthKnown) {
    RawClient c(port());
    // HTTP/1.0 closes by default. This client asks to stay open, and the server agrees with its
    // own keep-alive header, since the length of 7 marks the end without a close. The second
    // request does not ask, so the close follows.
    c.send("GET /history HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    std::string first = c.readResponse();
    EXPECT_NE(first.find("\r\nContent-Length: 7\r\nConnection: keep-alive\r\n\r\nhistory"), std::string::npos);
    c.send("GET /history HTTP/1.0\r\n\r\n");
    std::string second = c.readResponse();
    EXPECT_EQ(second.substr(0, 17), "HTTP/1.0 200 OK\r\n");
    EXPECT_EQ(second.find("Connection:"), std::string::npos);
    EXPECT_TRUE(c.closedByPeer());
}

TEST_F(ServerTest, RequestBodies) {
    EXPECT_NE(exchange("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello")
                  .find("got:hello"),
              std::string::npos);
    EXPECT_NE(exchange("POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                       "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n")
                  .find("got:abcde"),
              std::string::npos);
    // An empty Content-Length means no body.
    EXPECT_NE(exchange("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length:\r\nConnection: close\r\n\r\n").find("got:\0"),
              std::string::npos);
    // A broken chunked body is an error for the handler, and the connection ends.
    std::string broken = exchange("POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
    // The request did not ask for a close. The server ends the connection by itself, because after
    // the bad size "zz" it cannot tell where the next request would start.
    EXPECT_NE(broken.find("error:"), std::string::npos);
    EXPECT_NE(broken.find("Connection: close"), std::string::npos);
}

TEST_F(ServerTest, UnreadBodyIsDrainedUpToALimit) {
    {
        RawClient c(port());
        // A body the handler ignores must still be read off, or its bytes would be taken for the
        // next request. 262,144 bytes (256 KiB) is the most the server reads off that way; the
        // next block sends one byte more and gets a close.
        c.send("POST /ignore-body HTTP/1.1\r\nHost: a\r\nContent-Length: 262144\r\n\r\n" + std::string(262144, 'b'));
        std::string r = c.readResponse();
        EXPECT_EQ(r.find("Connection: close"), std::string::npos);
        c.send("GET /history HTTP/1.1\r\nHost: a\r\n\r\n");
        std::string next = c.readResponse();
        EXPECT_EQ(next.substr(next.size() - 7), "history");
    }
    {
        RawClient c(port());
        c.send("POST /ignore-body HTTP/1.1\r\nHost: a\r\nContent-Length: 262145\r\n\r\n" + std::string(262145, 'b'));
        std::string r = c.readResponse();
        EXPECT_NE(r.find("\r\nConnection: close\r\n"), std::string::npos);
        EXPECT_TRUE(c.closedByPeer());
    }
    {
        RawClient c(port());
        // Hex 10000 is 65,536. Four such chunks would come to exactly the limit, the fifth goes
        // past it, and with no declared length the server finds out only while reading.
        std::string chunk = std::string("10000\r\n") + std::string(65536, 'c') + "\r\n";
        std::string body;
        for (int i = 0; i < 5; ++i) body += chunk; // 327,680 bytes
        c.send("POST /ignore-body HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" + body + "0\r\n\r\n");
        std::string r = c.readResponse();
        EXPECT_NE(r.find("\r\nConnection: close\r\n"), std::string::npos);
    }
}

TEST_F(ServerTest, ExpectContinue) {
    {
        RawClient c(port());
        c.send("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
        // The interim reply, 25 bytes with its blank line, must arrive while the body is still
        // unsent, so "data" goes out only after it has been seen. It is the handler's read that
        // brings it about, as the next block shows.
        EXPECT_EQ(c.readAtLeast(25), "HTTP/1.1 100 Continue\r\n\r\n");
        c.send("data");
        std::string r = c.readResponse();
        EXPECT_NE(r.find("got:data"), std::string::npos);
        EXPECT_EQ(r.find("Connection: close"), std::string::npos);
    }
    {
        // A handler that never reads: no interim reply, and the connection ends after the response.
        RawClient c(port());
        c.send("POST /ignore-body HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
        std::string r = c.readResponse();
        EXPECT_EQ(r.substr(0, 17), "HTTP/1.1 200 OK\r\n");
        EXPECT_NE(r.find("\r\nConnection: close\r\n"), std::string::npos);
        EXPECT_TRUE(c.closedByPeer());
    }
    EXPECT_EQ(exchange("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\nExpect: something\r\n\r\ndata"),
              "HTTP/1.1 417 Expectation Failed\r\nDate: <date>\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST_F(ServerTest, DispatchAndRedirects) {
    // A path that changes when cleaned is answered with a redirect that keeps the query. In
    // "/a%20b/../c%3F&d" the %3F stays escaped, since a bare ? would start a query; the & is
    // escaped in the HTML link only. GET gets a page, HEAD just its Content-Type, POST neither.
    // Content-Length counts the page: 36 for "/", 11 more for "/system_info".
    struct Case {
        std::string request;
        std::string expected;
    } cases[] = {
        {"GET /../ HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/html; charset=utf-8\r\nLocation: /\r\nDate: <date>\r\n"
         "Content-Length: 36\r\nConnection: close\r\n\r\n<a href=\"/\">Moved Permanently</a>.\n\n"},
        {"GET //system_info HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/html; charset=utf-8\r\nLocation: /system_info\r\n"
         "Date: <date>\r\nContent-Length: 47\r\nConnection: close\r\n\r\n<a href=\"/system_info\">Moved "
         "Permanently</a>.\n\n"},
        {"HEAD /./history?x=1 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/html; charset=utf-8\r\nLocation: /history?x=1\r\n"
         "Date: <date>\r\nConnection: close\r\n\r\n"},
        {"POST //history HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 301 Moved Permanently\r\nLocation: /history\r\nDate: <date>\r\nContent-Length: 0\r\n"
         "Connection: close\r\n\r\n"},
        {"GET /a%20b/../c%3F&d HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/html; charset=utf-8\r\nLocation: /c%3F&d\r\nDate: "
         "<date>\r\n"
         "Content-Length: 46\r\nConnection: close\r\n\r\n<a href=\"/c%3F&amp;d\">Moved Permanently</a>.\n\n"},
        {"OPTIONS * HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"GET * HTTP/1.1\r\nHost: a\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\nDate: <date>\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\nDate: <date>\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
         "Date: <date>\r\nContent-Length: 19\r\nConnection: close\r\n\r\n404 page not found\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(exchange(c.request), c.expected) << c.request;

    auto bodyOf = [&](const std::string& target) {
        std::string r = exchange("GET " + target + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
        return r.substr(r.find("\r\n\r\n") + 4);
    };
    // Patterns without a closing slash match exactly, so "/history/" does not reach the "/history"
    // handler and falls through to "/". The query takes no part in the match.
    EXPECT_EQ(bodyOf("/history"), "history");
    EXPECT_EQ(bodyOf("/history/"), "static:/history/");
    EXPECT_EQ(bodyOf("/system_info?x=1"), "sysinfo");
    EXPECT_EQ(bodyOf("/system_info/"), "static:/system_info/");
    EXPECT_EQ(bodyOf("/save_historical_data"), "save");
    EXPECT_EQ(bodyOf("/anything/else"), "static:/anything/else");
}

TEST_F(ServerTest, OptionsStarDropsASmallBodyAndClosesOnALargeOne) {
    // No route is involved here: the server answers by itself and reads off at most 4096 body
    // bytes, far fewer than behind a handler. One byte more costs the connection.
    RawClient small(port());
    small.send("OPTIONS * HTTP/1.1\r\nHost: a\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 'o'));
    EXPECT_EQ(small.readResponse().find("Connection: close"), std::string::npos);
    RawClient large(port());
    large.send("OPTIONS * HTTP/1.1\r\nHost: a\r\nContent-Length: 4097\r\n\r\n" + std::string(4097, 'o'));
    EXPECT_NE(large.readResponse().find("\r\nConnection: close\r\n"), std::string::npos);
}

TEST_F(ServerTest, AFailingHandlerClosesOnlyItsConnection) {
    std::FILE* sink = std::tmpfile();
    // setSink hands back the former sink, which is put back before the checks so that later
    // logging does not go to a file that is closed below.
    std::FILE* previous = hostpulse::log::setSink(sink);
    // Opened before the failure, so the last check covers a connection that already existed.
    RawClient other(port());
    std::string reply = exchange("GET /panic HTTP/1.1\r\nHost: a\r\n\r\n");
    hostpulse::log::setSink(previous);
    EXPECT_EQ(reply, ""); // nothing had been committed
    // The stream was written and is now read; C requires a repositioning between the two, and the
    // reading must start at the beginning.
    std::rewind(sink);
    char buf[4096] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, sink);
    std::fclose(sink);
    std::string logged(buf, n);
    EXPECT_NE(logged.find(" http: panic serving 127.0.0.1:"), std::string::npos) << logged;
    EXPECT_NE(logged.find(": index out of range\n"), std::string::npos) << logged;
    // The service and other connections go on.
    other.send("GET /history HTTP/1.1\r\nHost: a\r\n\r\n");
    std::string r = other.readResponse();
    EXPECT_EQ(r.substr(r.size() - 7), "history");
}

TEST_F(ServerTest, ClientThatGoesAwayGetsNothingAndHarmsNoOne) {
    {
        RawClient c(port());
        c.send("GET /hist");
    } // closed mid-request
    {
        RawClient c(port());
        c.send("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\nabc");
    } // closed mid-body
    std::string r = exchange("GET /history HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.substr(r.size() - 7), "history");
}

TEST_F(ServerTest, SlowResettingAndStuckClientsHoldUpNoOne) {
    // One client asks for a large answer and never reads it.
    RawClient stuck(port());
    // Fifty million bytes are far more than socket buffers usually take, so the handler's write
    // stays pending while the rest of the test runs. That must suspend one coroutine and not block
    // a thread that others need.
    ASSERT_TRUE(stuck.send("GET /size/50000000 HTTP/1.1\r\nHost: a\r\n\r\n"));
    // One resets its connection in the middle of a body. Not under Wine: there
    // an abortive close in this process now and then resets the next
    // connection the process opens (seen with the server code before and
    // after its latest changes alike), which would test Wine, not the server.
    if (!hostpulse::test::underWine()) {
        RawClient resetting(port());
        ASSERT_TRUE(resetting.send("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\nabc"));
        resetting.reset();
    }
    // One sends its request a byte at a time; meanwhile others are answered.
    RawClient slow(port());
    const std::string request = "GET /history HTTP/1.1\r\nHost: a\r\n\r\n";
    for (size_t i = 0; i < request.size(); ++i) {
        ASSERT_TRUE(slow.send(request.substr(i, 1)));
        // The request has 34 bytes, so this runs at 0, 6, 12, 18, 24 and 30, each time while the
        // slow request is still incomplete.
        if (i % 6 == 0) {
            std::string r = exchange("GET /system_info HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
            // A shorter reply must stop the test here: size() - 7 would wrap around and substr
            // would throw.
            ASSERT_GE(r.size(), 7u) << "at byte " << i;
            EXPECT_EQ(r.substr(r.size() - 7), "sysinfo");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string r = slow.readResponse();
    ASSERT_GE(r.size(), 7u);
    EXPECT_EQ(r.substr(r.size() - 7), "history");
    // The stuck client's answer is still there to be read.
    EXPECT_EQ(stuck.readAtLeast(12), "HTTP/1.1 200");
}

TEST_F(ServerTest, ManyClientsAtOnceEachGetTheirOwnAnswers) {
    constexpr std::size_t kClients = 16;
    constexpr int kRequests = 20;
    // One slot per client, sized up front: each thread writes its own element, so no lock is
    // needed, and the main thread reads them after the joins.
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> clients;
    for (std::size_t c = 0; c < kClients; ++c) {
        clients.emplace_back([c, &failures] {
            RawClient client(port());
            for (int i = 0; i < kRequests && failures[c].empty(); ++i) {
                // The path names client and request, so an answer sent to the wrong connection or
                // out of order differs from the one wanted.
                const std::string path = "/c" + std::to_string(c) + "/r" + std::to_string(i);
                if (!client.send("GET " + path + " HTTP/1.1\r\nHost: a\r\n\r\n")) failures[c] = "send failed";
                const std::string r = client.readResponse();
                const std::string want = "static:" + path;
                if (r.size() < want.size() || r.substr(r.size() - want.size()) != want) failures[c] = r;
            }
        });
    }
    for (auto& t : clients) t.join();
    for (std::size_t c = 0; c < kClients; ++c) EXPECT_EQ(failures[c], "") << "client " << c;
}

TEST(RouteTable, RefusesBadRegistrations) {
    RouteTable t;
    Handler h = [](ResponseWriter&, Request&) -> asio::awaitable<void> { co_return; };
    EXPECT_TRUE(registerRoute(t, "/a", h).isOk());
    EXPECT_FALSE(registerRoute(t, "", h).isOk());
    EXPECT_FALSE(registerRoute(t, "/b", Handler()).isOk());
    EXPECT_FALSE(registerRoute(t, "/a", h).isOk());
    EXPECT_TRUE(registerRoute(t, "/x/", h).isOk());
    EXPECT_TRUE(registerRoute(t, "/x/y/", h).isOk());
    EXPECT_TRUE(registerRoute(t, "/", h).isOk());
    // Patterns ending in a slash are listed longest first, so the first prefix that fits is the
    // closest: "/x/y/z" meets "/x/y/" before "/x/" and "/". "/a" has no closing slash and is not
    // in the list.
    ASSERT_EQ(t.subtrees.size(), 3u);
    EXPECT_EQ(t.subtrees[0], "/x/y/");
    EXPECT_EQ(t.subtrees[2], "/");
    EXPECT_EQ(lookupRoute(t, "/x/y/z"), &t.entries.at("/x/y/"));
    EXPECT_EQ(lookupRoute(t, "/x/z"), &t.entries.at("/x/"));
    EXPECT_EQ(lookupRoute(t, "/a"), &t.entries.at("/a"));
    EXPECT_EQ(lookupRoute(t, "/a/"), &t.entries.at("/"));
    // A CONNECT target has no leading slash, so not even "/" fits, and a caller has to handle the
    // null pointer.
    EXPECT_EQ(lookupRoute(t, "example.com:443"), nullptr);
}

namespace {

// A port that was free a moment ago, for a listener on all interfaces.
int freePort() {
    asio::io_context io;
    // Port 0 lets the system choose. The probe closes when the function returns, which frees the
    // number for the server under test.
    asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::tcp::v4(), 0));
    return probe.local_endpoint().port();
}

} // namespace

TEST(RunServer, AStopRequestClosesTheListenerAndEndsWithSuccess) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        // When true, the stop comes first and must be remembered: runServer still opens the
        // listener and reports it, then returns.
        bool askedBeforeListening;
    } cases[] = {{"asked while serving, with a connection idle", false}, {"asked before the listener opened", true}};
    for (const auto& c : cases) {
        RouteTable table;
        (void)registerRoute(table, "/", writes("up"));
        asio::io_context io;
        ServerStop stop;
        const int port = freePort();
        if (c.askedBeforeListening) requestServerStop(stop);

        std::atomic<bool> listening{false}, returned{false};
        // Starts as a failure so that the check below fails unless runServer's own result replaces
        // it. The server thread writes it and it is read only after the join, so unlike the two
        // flags it needs no atomic.
        hostpulse::Status result = hostpulse::Status::fail("runServer did not return");
        std::thread server([&] {
            result = runServer(io, table, ":" + std::to_string(port), &stop, [&] { listening = true; });
            returned = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!listening && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(listening) << c.name;

        std::unique_ptr<RawClient> idle;
        if (!c.askedBeforeListening) {
            EXPECT_NE(testsupport::exchange(port, "GET / HTTP/1.0\r\n\r\n").find("\r\n\r\nup"), std::string::npos)
                << c.name;
            // Connected but silent: the server is left waiting for a request that does not come,
            // and the stop must not wait for this client, which stays open until the end of the
            // loop body.
            idle = std::make_unique<RawClient>(port);
            EXPECT_TRUE(idle->connected()) << c.name;
            std::thread([&stop] { requestServerStop(stop); }).join(); // from a thread of its own, as a signal's watcher
        }
        while (!returned && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(returned) << c.name;
        if (!returned) io.stop(); // so the join below ends
        // The thread uses table, io, stop and result by reference, so it must end before they go
        // out of scope; a std::thread destroyed unjoined would also end the program.
        server.join();
        EXPECT_TRUE(result.isOk()) << c.name << ": " << (result.isOk() ? "" : result.message());
        EXPECT_FALSE(RawClient(port).connected()) << c.name << ": the port still takes connections";
    }
}
