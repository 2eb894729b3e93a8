/*
 * Tests the pieces a request passes through on its way in. findHeadEnd() finds where the head
 * stops, parseRequestHead() turns it into a request and says how the body is framed,
 * ChunkedDecoder unpacks a chunked body, and cleanPath() normalizes the path. A head that can't be
 * accepted yields a HeadError, which rawErrorReply() turns into the exact bytes to send. Canonical
 * names and the escaping helpers are tested alongside.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"
#include "http/chunked.hpp"
#include "http/clean_path.hpp"
#include "http/headers.hpp"
#include "http/parser.hpp"

using namespace hostpulse::http;

// Some refusals depend on the version or method: Host is required in HTTP/1.1 but not in 1.0 or
// for CONNECT, and an unknown Transfer-Encoding is refused in 1.1 but is no error in 1.0. Repeated
// Content-Length fields are accepted only when they agree, an empty one is no error, and a value
// too large for 64 bits is a bad request. PRI with HTTP/2.0 is the one case of a later version
// that parses.
TEST(Parser, HeadErrors) {
    struct Case {
        const char* head;
        HeadError expected;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", HeadError::None},
        {"GET / HTTP/1.0\r\n\r\n", HeadError::None},
        {"GET / HTTP/1.1\r\n\r\n", HeadError::MissingHost},
        {"CONNECT example.com:443 HTTP/1.1\r\n\r\n", HeadError::None},
        {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", HeadError::MalformedHost},
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", HeadError::BadRequest},
        {"GET / HTTP/1.1\r\nHost: [::1]:80\r\n\r\n", HeadError::None},
        {"GET / HTTP/1.1\r\nHost: \r\n\r\n", HeadError::None},
        {"GET / HTTP/1.1\r\nHost: a\r\nBad Name: x\r\n\r\n", HeadError::InvalidHeaderName},
        {"GET / HTTP/1.1\r\nHost: a\r\nHost : x\r\n\r\n", HeadError::InvalidHeaderName},
        {"GET / HTTP/1.1\r\nHost: a\r\nNo colon here\r\n\r\n", HeadError::BadRequest},
        {"GET / HTTP/1.1\r\nHost: a\r\nNocolon\r\n\r\n", HeadError::BadRequest},
        {"GET / HTTP/1.1\r\nHost: a\r\nBad(name): x\r\n\r\n", HeadError::BadRequest},
        {"GET / HTTP/1.1\r\nHost: a\r\nX: a\x01z\r\n\r\n", HeadError::BadRequest},
        {"GET / HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n", HeadError::BadRequest},
        {"GET / HTTP/2.0\r\nHost: a\r\n\r\n", HeadError::UnsupportedVersion},
        {"GET / HTTP/0.9\r\n\r\n", HeadError::UnsupportedVersion},
        {"PRI * HTTP/2.0\r\n\r\n", HeadError::None},
        {"GET / HTTP/1\r\n\r\n", HeadError::BadRequest},
        {"GET / FTP/1.1\r\n\r\n", HeadError::BadRequest},
        {"GET /\r\n\r\n", HeadError::BadRequest},
        {"GET  / HTTP/1.1\r\nHost: a\r\n\r\n", HeadError::BadRequest},
        {"G(T / HTTP/1.1\r\nHost: a\r\n\r\n", HeadError::BadRequest},
        {"GET nopath HTTP/1.1\r\nHost: a\r\n\r\n", HeadError::BadRequest},
        {"GET /%zz HTTP/1.1\r\nHost: a\r\n\r\n", HeadError::BadRequest},
        {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n", HeadError::UnsupportedTransferEncoding},
        {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
         HeadError::UnsupportedTransferEncoding},
        {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: CHUNKED\r\n\r\n", HeadError::None},
        {"POST / HTTP/1.0\r\nTransfer-Encoding: gzip\r\n\r\n", HeadError::None},
        {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: x1\r\n\r\n", HeadError::BadRequest},
        {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", HeadError::BadRequest},
        {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", HeadError::BadRequest},
        {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n", HeadError::None},
        {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999999999999999999\r\n\r\n", HeadError::BadRequest},
        {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length:\r\n\r\n", HeadError::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(parseRequestHead(c.head).error), static_cast<int>(c.expected)) << c.head;
    }
}

// Names are matched in canonical form and the blanks around a value are trimmed. The path is
// decoded but target and query stay as sent: /a%20b/c becomes "/a b/c" while y=%20 keeps its
// escape.
TEST(Parser, RequestFields) {
    ParsedHead p = parseRequestHead(
        "POST /a%20b/c?x=1&y=%20 HTTP/1.1\r\nhost: h:8080\r\ncontent-length: 12\r\nx-custom-NAME:  v  \r\n\r\n");
    ASSERT_EQ(p.error, HeadError::None);
    EXPECT_EQ(p.request.method, "POST");
    EXPECT_EQ(p.request.target, "/a%20b/c?x=1&y=%20");
    EXPECT_EQ(p.request.path, "/a b/c");
    EXPECT_EQ(p.request.rawQuery, "x=1&y=%20");
    EXPECT_EQ(p.request.protoMinor, 1);
    EXPECT_EQ(p.request.header.get("Host"), "h:8080");
    EXPECT_EQ(p.request.header.values("X-Custom-Name").size(), 1u);
    EXPECT_EQ(p.request.header.get("X-Custom-Name"), "v");
    EXPECT_EQ(p.bodyKind, BodyKind::Length);
    EXPECT_EQ(p.contentLength, 12);

    // With both framings present chunked wins, and Content-Length is removed from the headers so
    // that later code can't use it.
    ParsedHead chunked = parseRequestHead(
        "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n");
    EXPECT_EQ(chunked.bodyKind, BodyKind::Chunked);
    EXPECT_FALSE(chunked.request.header.has("Content-Length"));

    ParsedHead absolute = parseRequestHead("GET http://example.com/x/y?q HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(absolute.request.path, "/x/y");
    EXPECT_EQ(absolute.request.rawQuery, "q");

    ParsedHead bare = parseRequestHead("GET / HTTP/1.1\nHost: a\n\n");
    EXPECT_EQ(bare.error, HeadError::None);
    EXPECT_EQ(bare.request.header.get("Host"), "a");
}

// The result is the offset just past the blank line: 16 bytes of request line, 9 of Host and 2
// make 27. Blank lines ahead of the request line don't end the head but do count in the offset,
// hence 4 + 16 + 2 = 22. A head that isn't finished gives npos.
TEST(Parser, FindsTheEndOfAHead) {
    struct Case {
        std::string data;
        size_t end;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\nrest", 27},
        {"GET / HTTP/1.1\nHost: a\n\nrest", 24},
        {"\r\n\r\nGET / HTTP/1.0\r\n\r\n", 22},
        {"GET / HTTP/1.1\r\nHost: a\r\n", std::string::npos},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r", std::string::npos},
        {"", std::string::npos},
    };
    for (const auto& c : cases) {
        size_t scan = 0;
        EXPECT_EQ(findHeadEnd(c.data, scan), c.end) << c.data;
    }
    // Resuming after more bytes arrive finds the same end.
    std::string data = "GET / HTTP/1.1\r\nHost: a\r\n";
    // scan carries over from one call to the next and starts at 0 for new data. The first call
    // ends before the blank line, and the second has to find it across the join.
    size_t scan = 0;
    EXPECT_EQ(findHeadEnd(data, scan), std::string::npos);
    data += "\r\n";
    EXPECT_EQ(findHeadEnd(data, scan), data.size());
}

TEST(Parser, RawRepliesAreExact) {
    // Starts with the CRLF that ends the status line. There is no Content-Length, so the end of
    // the connection marks the end of the body.
    const std::string eh = "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(rawErrorReply(HeadError::BadRequest), "HTTP/1.1 400 Bad Request" + eh + "400 Bad Request");
    EXPECT_EQ(rawErrorReply(HeadError::MissingHost), "HTTP/1.1 400 Bad Request: missing required Host header" + eh +
                                                         "400 Bad Request: missing required Host header");
    EXPECT_EQ(rawErrorReply(HeadError::MalformedHost),
              "HTTP/1.1 400 Bad Request: malformed Host header" + eh + "400 Bad Request: malformed Host header");
    EXPECT_EQ(rawErrorReply(HeadError::InvalidHeaderName),
              "HTTP/1.1 400 Bad Request: invalid header name" + eh + "400 Bad Request: invalid header name");
    EXPECT_EQ(rawErrorReply(HeadError::UnsupportedTransferEncoding),
              "HTTP/1.1 501 Not Implemented" + eh + "Unsupported transfer encoding");
    EXPECT_EQ(rawErrorReply(HeadError::UnsupportedVersion),
              "HTTP/1.1 505 HTTP Version Not Supported: unsupported protocol version" + eh +
                  "505 HTTP Version Not Supported: unsupported protocol version");
    EXPECT_EQ(rawErrorReply(HeadError::HeaderTooLarge),
              "HTTP/1.1 431 Request Header Fields Too Large" + eh + "431 Request Header Fields Too Large");
    EXPECT_EQ(rawErrorReply(HeadError::RequestTimeout), "HTTP/1.1 408 Request Timeout" + eh + "408 Request Timeout");
    EXPECT_EQ(rawErrorStatus(HeadError::RequestTimeout), 408);
    EXPECT_EQ(rawErrorReply(HeadError::BodyTooLarge),
              "HTTP/1.1 413 Request Entity Too Large" + eh + "413 Request Entity Too Large");
    EXPECT_EQ(rawErrorStatus(HeadError::BodyTooLarge), 413);
}

// A letter is upper case at the start and after '-', lower case elsewhere; '_' doesn't start a new
// word. A name with a character that isn't allowed, such as a blank, comes back unchanged.
TEST(Headers, CanonicalNames) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"content-type", "Content-Type"},
        {"CONTENT-LENGTH", "Content-Length"},
        {"x-a-b", "X-A-B"},
        {"host", "Host"},
        {"a--b", "A--B"},
        {"bad name", "bad name"},
        {"etag", "Etag"},
        {"x_y", "X_y"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonicalHeaderName(c.in), c.out);
    // hasToken() compares whole items of a comma list, without regard to case or blanks around
    // them, so "closed" isn't "close".
    EXPECT_TRUE(hasToken("keep-alive, Close", "close"));
    EXPECT_TRUE(hasToken(" close ", "close"));
    EXPECT_FALSE(hasToken("closed", "close"));
}

// Each ".." takes off the element before it and stops at the root: /a/b/c/../../ leaves /a/. A
// trailing slash stays, a missing leading one is added, and "..." is an ordinary name.
TEST(CleanPath, Table) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "/"},
        {"/", "/"},
        {"//system_info", "/system_info"},
        {"/./history", "/history"},
        {"/../", "/"},
        {"/a/b/../c", "/a/c"},
        {"/a/../../b", "/b"},
        {"/history/", "/history/"},
        {"a/b", "/a/b"},
        {"/a//b///", "/a/b/"},
        {"/a/./", "/a/"},
        {"/a/..", "/"},
        {"/..", "/"},
        {"/...", "/..."},
        {"/a/b/c/../../", "/a/"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
    // This variant drops the trailing slash, except that the root stays "/".
    EXPECT_EQ(cleanPathElements("/a/b/"), "/a/b");
    EXPECT_EQ(cleanPathElements("/"), "/");
}

TEST(Escaping, URLPathAndHTML) {
    EXPECT_EQ(hostpulse::text::escapeURLPath("/a b?#%&$+,/:;=@~._-"), "/a%20b%3F%23%25&$+,/:;=@~._-");
    EXPECT_EQ(hostpulse::text::escapeURLPath("/\xC3\xA9"), "/%C3%A9");
    EXPECT_EQ(hostpulse::text::escapeHTML("<a href=\"x\">&'</a>"), "&lt;a href=&#34;x&#34;&gt;&amp;&#39;&lt;/a&gt;");
}

TEST(Chunked, DecodesAcrossAnySplit) {
    const std::string wire = "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nTrailer: x\r\n\r\nNEXT";
    // Piece sizes run from one byte to the whole message, so that breaks fall inside size lines,
    // data and trailers.
    for (size_t split = 1; split <= wire.size(); ++split) {
        ChunkedDecoder d;
        std::string body;
        size_t pos = 0;
        while (pos < wire.size() && !d.done() && !d.error) {
            // Smaller than either chunk, so the decoder must also stop for lack of room and go on
            // at the next call.
            char out[4];
            size_t produced = 0;
            std::string_view piece = std::string_view(wire).substr(pos, std::min(split, wire.size() - pos));
            size_t used = d.decode(piece, out, sizeof out, produced);
            body.append(out, produced);
            pos += used;
            if (used == 0 && produced == 0) break;
        }
        ASSERT_FALSE(d.error) << *d.error;
        EXPECT_TRUE(d.done());
        EXPECT_EQ(body, "hello world");
        // The decoder must stop right after the trailer's blank line and leave the bytes of the
        // next request alone.
        EXPECT_EQ(wire.substr(pos), "NEXT") << "split " << split;
    }
}

TEST(Chunked, RejectsMalformedInput) {
    // In order: not a hex size, no CRLF after the data, an empty size line, 17 hex digits where 64
    // bits hold 16, and an extension without a size.
    const char* bad[] = {"zz\r\n", "5\r\nhelloXX", "\r\n", "1234567890abcdef0\r\n", ";x\r\n"};
    for (const char* wire : bad) {
        ChunkedDecoder d;
        char out[64];
        size_t produced = 0;
        d.decode(wire, out, sizeof out, produced);
        EXPECT_TRUE(d.error.has_value()) << wire;
    }
    ChunkedDecoder longLine;
    char out[8];
    size_t produced = 0;
    // A size line with no end in sight must be refused, not waited on for more.
    longLine.decode(std::string(5000, '1'), out, sizeof out, produced);
    EXPECT_TRUE(longLine.error.has_value());
}
