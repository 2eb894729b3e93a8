// The static site over a real server on a loopback port, in raw bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/http_date.hpp"
#include "base/http_date_parse.hpp"
#include "os/content_types.hpp"
#include "http/routes.hpp"
#include "http/static/content_types.hpp"
#include "http/static/static_site.hpp"
#include "support/http_test_server.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace std::string_literals;
using testsupport::maskDate;

namespace {

// A reply taken apart for the checks, with the raw bytes kept for tests that compare it whole. A
// status of 0 means that no complete head arrived or that the status line was too short. Header
// names are matched in the letter case the server sent, and a repeated header keeps its last
// value.
struct Response {
    std::string raw;
    int status = 0;
    std::map<std::string, std::string> header;
    std::string body;

    bool has(const std::string& name) const { return header.count(name) > 0; }
    // A missing header and an empty one both give "", so tests for absence use has().
    std::string get(const std::string& name) const {
        auto it = header.find(name);
        return it == header.end() ? "" : it->second;
    }
};

// Splits at the first blank line: the head goes into status and headers, the rest is the body as
// it came. The body is not checked against Content-Length, which lets the tests parse replies that
// were cut short.
Response parseResponse(std::string raw) {
    Response r;
    r.raw = raw;
    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return r;
    const std::string head = raw.substr(0, end);
    r.body = raw.substr(end + 4);
    std::size_t pos = head.find("\r\n");
    const std::string statusLine = head.substr(0, pos);
    // In "HTTP/1.1 200 OK" the code is the three characters from offset 9, so the line needs at
    // least 12.
    if (statusLine.size() >= 12) r.status = std::stoi(statusLine.substr(9, 3));
    // pos stands on the CRLF before the line to be read. The head was cut before its final CRLF,
    // so the last header finds no next one and takes the rest of the string, which also ends the
    // loop.
    while (pos != std::string::npos) {
        const std::size_t next = head.find("\r\n", pos + 2);
        const std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos) r.header[line.substr(0, colon)] = line.substr(colon + 2);
        pos = next;
    }
    return r;
}

// Every case runs three times: with every file read and written, with the
// usual size from which files go out without a copy, and with every file, and
// every range, going out that way.
class StaticSite : public ::testing::TestWithParam<std::int64_t> {
protected:
    // The route has to be in the table before the server is built from it. A failed assertion here
    // makes the test body be skipped, and TearDown then resets an empty pointer, which does
    // nothing.
    void SetUp() override {
        std::random_device rd;
        // The random number keeps test processes running at the same time from sharing a
        // directory.
        root_ = fs::temp_directory_path() / ("hostpulse-static-" + std::to_string(rd()));
        fs::create_directories(root_);
        site_ = root_ / "Website";
        fs::create_directories(site_);
        ASSERT_TRUE(
            hostpulse::http::registerRoute(table_, "/",
                                           hostpulse::staticsite::StaticSiteHandler(
                                               site_.string(), hostpulse::staticsite::StaticSiteOptions{GetParam()})));
        server_ = std::make_unique<testsupport::TestServer>(table_);
    }
    void TearDown() override {
        // The server goes before the files: it can hold some of them open, and on Windows an open
        // file may keep the tree from being removed.
        server_.reset();
        std::error_code ec;
        // Where a test made no such directory this fails, and ec takes the error in place of an
        // exception.
        fs::permissions(site_ / "locked", fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }

    // Creates missing parent directories and replaces an existing file. Binary mode keeps Windows
    // from turning \n into two bytes, which would upset the expected lengths. The stream closes on
    // return, so the content is written out before the next request.
    void put(const std::string& rel, const std::string& content) {
        const fs::path p = site_ / fs::u8path(rel);
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out << content;
    }

    std::string rawExchange(const std::string& request) { return testsupport::exchange(server_->port(), request); }

    // One request with "Connection: close"; `extra` holds more header lines, each ending in CRLF.
    Response request(const std::string& method, const std::string& target, const std::string& extra = "") {
        // The extra lines go in front of the Connection header. Without a final CRLF the last of
        // them would run into it.
        return parseResponse(
            rawExchange(method + " " + target + " HTTP/1.1\r\nHost: test\r\n" + extra + "Connection: close\r\n\r\n"));
    }
    Response get(const std::string& target, const std::string& extra = "") { return request("GET", target, extra); }

    fs::path root_;
    fs::path site_;
    hostpulse::http::RouteTable table_;
    // Declared last and so destroyed first, before the route table it was built from.
    std::unique_ptr<testsupport::TestServer> server_;
};

// The full bytes of a plain text error, for comparison after maskDate has replaced the date. The
// length counts the newline added to the message: "404 page not found" has 18 characters, so
// Content-Length is 19.
std::string errorReply(const std::string& statusLine, const std::string& message) {
    return "HTTP/1.1 " + statusLine +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\nDate: <date>\r\n"
           "Content-Length: " +
           std::to_string(message.size() + 1) + "\r\nConnection: close\r\n\r\n" + message + "\n";
}

// --- failure rows -------------------------------------------------------------

TEST_P(StaticSite, MissingEntriesAnswer404) {
    // This file has to exist for "/file.txt/below", which uses a file as if it were a directory.
    // That must count as missing and not as a server error.
    put("file.txt", "x");
    const std::string want = errorReply("404 Not Found", "404 page not found");
    for (const char* target : {"/nothing", "/no/such/dir/file", "/file.txt/below", "/history/"}) {
        EXPECT_EQ(maskDate(rawExchange("GET "s + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")), want)
            << target;
    }
}

TEST_P(StaticSite, NoWebsiteDirectoryAnswers404Everywhere) {
    // The directory goes away after the server has started, so the handler must cope with a
    // missing root at request time.
    fs::remove_all(site_);
    for (const char* target : {"/", "/index.html/", "/app.js", "/sub/"}) {
        const Response r = get(target);
        EXPECT_EQ(r.status, 404) << target;
        EXPECT_EQ(r.body, "404 page not found\n") << target;
    }
}

TEST_P(StaticSite, RefusedNamesAnswer500) {
    // With "a" being a file, "/a/prn" would be a plain 404 like "/file.txt/below" above. The 500
    // shows that the name is refused before the missing path is reported.
    put("a", "x");
    const std::string want = errorReply("500 Internal Server Error", "500 Internal Server Error");
    // Backslash, colon, NUL, bytes that are not UTF-8, and Windows device names in either letter
    // case, also with an extension or a trailing blank. The list has no platform switch: these
    // names are refused on POSIX too, where the file system itself would accept many of them.
    for (const char* target : {"/a%5Cb", "/x%3Ay", "/%00", "/con", "/CON", "/nul.txt", "/COM1", "/lpt1.js", "/CONIN$",
                               "/conout$", "/aux%20", "/a/prn", "/..%5C..%5Cfile", "/bad%FFutf8"}) {
        EXPECT_EQ(maskDate(rawExchange("GET "s + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")), want)
            << target;
    }
}

TEST_P(StaticSite, OtherOpenFailureWithDirectoriesAllTheWayAnswers500) {
#ifdef _WIN32
    // A wildcard is no part of a Windows file name: the open fails as an invalid name.
    const Response r = get("/a%2Ab");
#else
    // An element too long for the file system fails for another reason than "not found".
    const Response r = get("/" + std::string(300, 'n'));
#endif
    // The 300 letters of the POSIX case exceed the 255-byte limit for one name that is common
    // there. The parent directory exists, so the failure must not pass for a missing file.
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "500 Internal Server Error\n");
}

TEST_P(StaticSite, DeniedAccessAnswers403) {
#ifdef _WIN32
    GTEST_SKIP() << "no portable way to deny access to a file under Wine";
#else
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: permissions deny nothing";
    put("locked/secret.txt", "s");
    // The file alone is locked. Its directory can still be searched, so it is the open of the file
    // that gets denied.
    fs::permissions(site_ / "locked" / "secret.txt", fs::perms::none);
    EXPECT_EQ(maskDate(get("/locked/secret.txt").raw), errorReply("403 Forbidden", "403 Forbidden"));
#endif
}

TEST_P(StaticSite, LinkLoopAnswers500) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic link loops are a POSIX case";
#else
    // The link names itself, so following it never reaches a file and the system reports a loop
    // rather than a missing entry.
    fs::create_symlink("loop", site_ / "loop");
    const Response r = get("/loop");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "500 Internal Server Error\n");
#endif
}

TEST_P(StaticSite, UnseekableFileAfterSniffingAnswers500) {
#ifdef _WIN32
    GTEST_SKIP() << "named pipes in the site are a POSIX case";
#else
    // The name has no extension, so the type has to come from the first bytes. A pipe delivers
    // those but cannot be set back to its start, which is the failure wanted here.
    const fs::path fifo = site_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing waits until a reader opens the other end. That reader is the
    // server, which acts on the request sent by the main thread, so the writer needs a thread of
    // its own.
    std::thread writer([&] {
        // The server may close its end without reading: then the write fails
        // (EPIPE) rather than end the test with SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0) {
            (void)!::write(fd, "hello", 5);
            ::close(fd);
        }
    });
    const Response r = get("/pipe");
    // Destroying a thread that was not joined ends the program, so the join comes before anything
    // else can leave the function.
    writer.join();
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.body, "seeker can't seek\n");
#endif
}

// --- redirects ------------------------------------------------------------------

TEST_P(StaticSite, Redirects) {
    put("index.html", "<html>home</html>");
    put("sub/index.html", "<html>sub</html>");
    put("app.js", "let a = 1;");
    put("b c/x", "x");
    // Locations are relative to the request path, and the query is carried over. "/sub" gives
    // "sub/", which a client resolves against "/" to "/sub/". "/app.js/" ends in a slash, so its
    // way back to the file is "../app.js". "/nowhere/index.html" redirects although nothing is
    // there: the name alone decides. The blank in "b c/" is sent decoded.
    struct Case {
        const char* target;
        const char* location;
    } cases[] = {
        {"/index.html", "./"},
        {"/index.html?v=2", "./?v=2"},
        {"/sub/index.html?v=2&w", "./?v=2&w"},
        {"/nowhere/index.html", "./"},
        {"/sub", "sub/"},
        {"/sub?x=1", "sub/?x=1"},
        {"/b%20c", "b c/"},
        {"/app.js/", "../app.js"},
        {"/app.js/?q", "../app.js?q"},
    };
    for (const auto& c : cases) {
        const Response r = get(c.target);
        EXPECT_EQ(r.status, 301) << c.target;
        EXPECT_EQ(r.get("Location"), c.location) << c.target;
        EXPECT_FALSE(r.has("Content-Type")) << c.target;
        EXPECT_EQ(r.body, "") << c.target;
    }
    // One reply compared in full, which also fixes the order of the headers and the explicit zero
    // length.
    EXPECT_EQ(maskDate(get("/sub?x=1").raw),
              "HTTP/1.1 301 Moved Permanently\r\nLocation: sub/?x=1\r\nDate: <date>\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n");
}

TEST_P(StaticSite, UpperCaseIndexIsNotRedirected) {
    put("index.html", "<html>home</html>");
    // On a file system that ignores letter case, both spellings open the same file. The redirect
    // goes by the exact lower-case name, so this spelling gets the content with a 200.
    if (!fs::exists(site_ / "INDEX.HTML")) GTEST_SKIP() << "this file system tells letter case apart";
    const Response r = get("/INDEX.HTML");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.body, "<html>home</html>");
}

// --- directories ---------------------------------------------------------------------

TEST_P(StaticSite, IndexFileTakesTheDirectorysPlace) {
    put("index.html", "<p>home</p>");
    const Response r = get("/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.get("Content-Length"), "11");
    // This header tells the two kinds of answer apart: the index is sent as a file and offers
    // ranges, while a generated listing does not.
    EXPECT_EQ(r.get("Accept-Ranges"), "bytes");
    EXPECT_TRUE(r.has("Last-Modified"));
    EXPECT_EQ(r.body, "<p>home</p>");
}

TEST_P(StaticSite, Listing) {
    // The files are created out of order on purpose. The listing sorts by byte value, so "." comes
    // before "Z" and "Z" before "a". A blank is escaped in the link but not in the text, an "&" in
    // the text but not in the link, and directories get a final slash.
    put("b c.txt", "1");
    put("Zeta/x", "2");
    put(".hidden", "3");
    put("a&b.html", "4");
    put("sub/y", "5");
    const Response r = get("/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_TRUE(r.has("Last-Modified"));
    EXPECT_FALSE(r.has("Accept-Ranges"));
    EXPECT_EQ(r.body, "<pre>\n"
                      "<a href=\".hidden\">.hidden</a>\n"
                      "<a href=\"Zeta/\">Zeta/</a>\n"
                      "<a href=\"a&b.html\">a&amp;b.html</a>\n"
                      "<a href=\"b%20c.txt\">b c.txt</a>\n"
                      "<a href=\"sub/\">sub/</a>\n"
                      "</pre>\n");
    EXPECT_EQ(get("/sub/").body, "<pre>\n<a href=\"y\">y</a>\n</pre>\n");
}

TEST_P(StaticSite, ListingIgnoresRangeAndAllButIfModifiedSince) {
    put("f", "1");
    const Response first = get("/");
    const std::string lastModified = first.get("Last-Modified");
    ASSERT_FALSE(lastModified.empty());

    // For a file these headers would matter: the range could give 206, the If-Match 412 and the
    // If-None-Match 304. A listing must come back unchanged in spite of all three.
    const Response ranged = get("/", "Range: bytes=0-1\r\nIf-Match: \"nope\"\r\nIf-None-Match: *\r\n");
    EXPECT_EQ(ranged.status, 200);
    EXPECT_EQ(ranged.body, first.body);

    const Response notModified = get("/", "If-Modified-Since: " + lastModified + "\r\n");
    EXPECT_EQ(notModified.status, 304);
    // Differs from the 304 for a file, which repeats Last-Modified.
    EXPECT_FALSE(notModified.has("Last-Modified"));
    EXPECT_EQ(notModified.body, "");
}

// --- files: types, conditions, ranges -------------------------------------------------

TEST_P(StaticSite, SniffedTypes) {
    // None of these names has an extension, so the content has to decide the type.
    put("plain", "just words\n");
    // The s suffix keeps the NUL and what follows it; without it the file would end at the NUL and
    // be sniffed as text.
    put("binary", "text then \0 nul"s);
    put("empty", "");
    put("page", "  <!DOCTYPE html><title>x</title>");
    EXPECT_EQ(get("/plain").get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(get("/binary").get("Content-Type"), "application/octet-stream");
    const Response empty = get("/empty");
    EXPECT_EQ(empty.get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(empty.get("Content-Length"), "0");
    // Sniffing reads ahead, then the whole file is still sent from its start.
    const Response page = get("/page");
    EXPECT_EQ(page.get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.body, "  <!DOCTYPE html><title>x</title>");
}

TEST_P(StaticSite, TypeFromTheSystemsRegistry) {
    using namespace hostpulse::staticsite;
    // The registry differs from system to system, so the test looks for a usable extension at run
    // time. It builds one table without registered types and one with them, then takes an entry on
    // which the two disagree.
    const auto registered = hostpulse::os::registeredContentTypes();
    const ContentTypeTable builtIn = buildContentTypeTable({});
    const ContentTypeTable full = buildContentTypeTable(registered);
    // An extension whose registered type the built-ins and sniffing would not give.
    std::string ext, want;
    for (const auto& [e, type] : full.exact) {
        // Restricts the choice to names that need no escaping in a URL and are valid as file
        // names.
        const bool plainName = e.find_first_not_of(".abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
        // Plain text is left out because the content "plain words" would be sniffed as that
        // anyway, and the test would pass without the registry being used.
        if (plainName && lookupContentType(builtIn, e) != type && type != "text/plain; charset=utf-8") {
            ext = e;
            want = type;
            break;
        }
    }
    if (ext.empty()) GTEST_SKIP() << "the system registers no content type beyond the built-ins";
    put("data" + ext, "plain words");
    EXPECT_EQ(get("/data" + ext).get("Content-Type"), want) << ext;
}

TEST_P(StaticSite, HeadSendsTheHeadersOfGetWithoutBody) {
    put("data.json", "{\"a\":1}");
    const std::string getRaw = maskDate(get("/data.json").raw);
    const std::string headRaw = maskDate(request("HEAD", "/data.json").raw);
    // The cut keeps the blank line, so HEAD must match GET byte for byte up to where the body
    // starts. Content-Length still states the 7 bytes that GET would send.
    EXPECT_EQ(headRaw, getRaw.substr(0, getRaw.find("\r\n\r\n") + 4));
    EXPECT_NE(headRaw.find("Content-Length: 7\r\n"), std::string::npos) << headRaw;
}

TEST_P(StaticSite, ConditionalRequests) {
    put("ten", "0123456789");
    const Response first = get("/ten");
    const std::string lastModified = first.get("Last-Modified");
    ASSERT_FALSE(lastModified.empty());
    const std::int64_t mod = *hostpulse::parseHTTPDate(lastModified);
    // HTTP dates count whole seconds, so one second earlier is the nearest date that differs.
    const std::string before = hostpulse::formatHTTPDate(mod - 1);

    const Response notModified = get("/ten", "If-Modified-Since: " + lastModified + "\r\n");
    // The whole reply is compared to show what a 304 leaves out: Content-Type, Content-Length and
    // Accept-Ranges.
    EXPECT_EQ(maskDate(notModified.raw), "HTTP/1.1 304 Not Modified\r\nLast-Modified: " + lastModified +
                                             "\r\nDate: <date>\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(get("/ten", "If-Modified-Since: " + before + "\r\n").status, 200);
    EXPECT_EQ(get("/ten", "If-None-Match: *\r\n").status, 304);
    // "*" matches because the file exists. For GET that means the client's copy will do, hence
    // 304; for another method the condition has failed, hence 412.
    EXPECT_EQ(request("POST", "/ten", "If-None-Match: *\r\nContent-Length: 0\r\n").status, 412);

    // The 304 above carries no ETag, so there is nothing for the tag "v1" to match.
    const Response failed = get("/ten", "If-Match: \"v1\"\r\n");
    EXPECT_EQ(failed.status, 412);
    EXPECT_EQ(failed.body, "");
    // The file changed one second after this date, so the condition fails. With the exact date in
    // the next line it holds.
    EXPECT_EQ(get("/ten", "If-Unmodified-Since: " + before + "\r\n").status, 412);
    EXPECT_EQ(get("/ten", "If-Unmodified-Since: " + lastModified + "\r\n").status, 200);

    // If-Range: only the exact date keeps the range.
    EXPECT_EQ(get("/ten", "Range: bytes=0-0\r\nIf-Range: " + lastModified + "\r\n").status, 206);
    // A date that does not match is no error here: the range is dropped and the whole file sent.
    const Response stale = get("/ten", "Range: bytes=0-0\r\nIf-Range: " + before + "\r\n");
    EXPECT_EQ(stale.status, 200);
    EXPECT_EQ(stale.body, "0123456789");
}

TEST_P(StaticSite, EpochModificationTimeCountsAsMissing) {
    put("old", "x");
    std::error_code ec;
    // Sets the time to second 0 of 1970. Some file systems refuse that, hence the error code and
    // the skip.
    fs::last_write_time(site_ / "old", std::chrono::file_clock::from_sys(std::chrono::sys_seconds{}), ec);
    if (ec) GTEST_SKIP() << "cannot set a file's time here: " << ec.message();
    // 1994 is later than 1970, so a modification time taken at face value would give 304 here. The
    // 200 shows that it was treated as unknown.
    const Response r = get("/old", "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.has("Last-Modified"));
}

TEST_P(StaticSite, SingleRanges) {
    put("ten", "0123456789");
    put("empty", "");
    // Both ends of a range are included, so 0-0 is one byte.
    const Response one = get("/ten", "Range: bytes=0-0\r\n");
    EXPECT_EQ(one.status, 206);
    EXPECT_EQ(one.get("Content-Range"), "bytes 0-0/10");
    EXPECT_EQ(one.get("Content-Length"), "1");
    EXPECT_EQ(one.body, "0");

    // A range without a start counts from the end: the last 3 of 10 bytes are 7 to 9.
    const Response tail = get("/ten", "Range: bytes=-3\r\n");
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.get("Content-Range"), "bytes 7-9/10");
    EXPECT_EQ(tail.body, "789");

    // The last byte is number 9, so a range from 10 is well formed but lies outside. The reply
    // states the size, so that the client can ask again.
    const Response noOverlap = get("/ten", "Range: bytes=10-\r\n");
    EXPECT_EQ(noOverlap.status, 416);
    EXPECT_EQ(noOverlap.get("Content-Range"), "bytes */10");
    EXPECT_EQ(noOverlap.body, "invalid range: failed to overlap\n");

    // An end before the start makes the header invalid. That is also a 416, but without the size
    // and with another message.
    const Response invalid = get("/ten", "Range: bytes=5-4\r\n");
    EXPECT_EQ(invalid.status, 416);
    EXPECT_FALSE(invalid.has("Content-Range"));
    EXPECT_EQ(invalid.body, "invalid range\n");

    // No range can overlap an empty file, yet this must be a normal empty reply and not a 416.
    const Response emptyFile = get("/empty", "Range: bytes=0-\r\n");
    EXPECT_EQ(emptyFile.status, 200);
    EXPECT_EQ(emptyFile.body, "");

    // The two ranges add up to 20 bytes of a file that has 10, so sending the file once is
    // shorter.
    const Response tooMuch = get("/ten", "Range: bytes=0-9,0-9\r\n");
    EXPECT_EQ(tooMuch.status, 200);
    EXPECT_FALSE(tooMuch.has("Content-Range"));
    EXPECT_EQ(tooMuch.body, "0123456789");

    // A list with no range in it is treated as if the header were absent.
    const Response ignored = get("/ten", "Range: bytes=\r\n");
    EXPECT_EQ(ignored.status, 200);
    EXPECT_EQ(ignored.body, "0123456789");

    // The length is that of the part, bytes 2, 3 and 4, although HEAD sends none of them.
    const Response head = request("HEAD", "/ten", "Range: bytes=2-4\r\n");
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.get("Content-Length"), "3");
    EXPECT_EQ(head.body, "");
}

TEST_P(StaticSite, MultipartRangesParseBackToTheFilesBytes) {
    std::string content;
    // Steps of 7 through the alphabet give a, h, o, v, c and so on. Neighbouring bytes differ, so
    // a part that starts one byte off does not compare equal.
    for (int i = 0; i < 100000; ++i) content.push_back(static_cast<char>('a' + (i * 7) % 26));
    put("big.json", content);
    // The ranges as the server should read them: the open end of "70000-" becomes 99999, the blank
    // after a comma is skipped, and the order asked for is kept, with 10-10 last.
    const std::vector<std::pair<std::size_t, std::size_t>> want = {{0, 1}, {4, 5}, {70000, 99999}, {10, 10}};
    const Response r = get("/big.json", "Range: bytes=0-1, 4-5,70000-,10-10\r\n");
    ASSERT_EQ(r.status, 206);
    EXPECT_EQ(r.get("Accept-Ranges"), "bytes");
    const std::string ctype = r.get("Content-Type");
    const std::string prefix = "multipart/byteranges; boundary=";
    ASSERT_EQ(ctype.substr(0, prefix.size()), prefix);
    const std::string boundary = ctype.substr(prefix.size());
    ASSERT_EQ(boundary.size(), 60u);
    EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The length has to count the delimiters and part headers too, not just the file bytes.
    EXPECT_EQ(r.get("Content-Length"), std::to_string(r.body.size()));

    // Walk the body part by part.
    std::size_t pos = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // The CRLF in front of a delimiter belongs to the delimiter and not to the part before it.
        // The first one opens the body and has none.
        const std::string delimiter = (i == 0 ? "--" : "\r\n--") + boundary + "\r\n";
        // Fatal, since pos would point at the wrong place for everything that follows.
        ASSERT_EQ(r.body.compare(pos, delimiter.size(), delimiter), 0) << "part " << i;
        pos += delimiter.size();
        const auto [first, last] = want[i];
        const std::string head = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                 "/100000\r\nContent-Type: application/json\r\n\r\n";
        ASSERT_EQ(r.body.compare(pos, head.size(), head), 0) << "part " << i;
        pos += head.size();
        const std::size_t n = last - first + 1;
        EXPECT_EQ(r.body.substr(pos, n), content.substr(first, n)) << "part " << i;
        pos += n;
    }
    // After the last part nothing but the closing delimiter may remain, marked by its two extra
    // dashes.
    EXPECT_EQ(r.body.substr(pos), "\r\n--" + boundary + "--\r\n");
}

TEST_P(StaticSite, LargeFileStreamsWhole) {
    // The 17 extra bytes keep the size from being a multiple of a usual buffer size, so the last
    // piece is a short one.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats after 251 bytes, a prime, so it does not line up with buffers sized in
    // powers of two. A block that is swapped, repeated or left out therefore shows.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
    put("blob.bin", content);
    const Response r = get("/blob.bin");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.get("Content-Length"), std::to_string(content.size()));
    // EXPECT_EQ would print both strings on failure, which is megabytes of binary data.
    EXPECT_TRUE(r.body == content);
}

// Small files stay open between requests where the system tells a file's
// identity; each request must still see the file its path names now.
TEST_P(StaticSite, AFileServedBeforeIsServedAsItIsNow) {
    using Clock = fs::file_time_type::clock;
    // change gets the file's path and runs between two requests for the same name; status and body
    // are what the second request must give.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        int status;
        std::string body;
    } cases[] = {
        {"rewritten in place, shorter, an hour older",
         [](const fs::path& f) {
             // The temporary stream closes at the end of this statement, so its write cannot touch
             // the time set next. The older time catches a check that looks for newer files alone,
             // and 6 bytes in place of 17 catch a length kept from before.
             std::ofstream(f, std::ios::binary | std::ios::trunc) << "second";
             fs::last_write_time(f, Clock::now() - std::chrono::hours(1));
         },
         200, "second"},
        {"replaced by another file renamed over it",
         [](const fs::path& f) {
             // This stream too is closed before the rename. The path then names a different file,
             // while a handle opened earlier would still lead to the old one.
             std::ofstream(f.string() + ".new", std::ios::binary) << "a new file";
             fs::rename(f.string() + ".new", f);
         },
         200, "a new file"},
        {"removed", [](const fs::path& f) { fs::remove(f); }, 404, "404 page not found\n"},
        {"removed and made a directory",
         [](const fs::path& f) {
             fs::remove(f);
             // A directory asked for without a final slash is redirected, hence the 301.
             fs::create_directory(f);
         },
         301, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c refers into the array, so the difference is its index. Each case gets a file of its
        // own, kept-0.txt to kept-3.txt, and cannot be affected by an earlier one.
        const std::string name = std::string("kept-") + std::to_string(&c - cases) + ".txt";
        put(name, "the first content");
        // Gives the server the chance to keep the file open before it is changed.
        const Response first = get("/" + name);
        ASSERT_EQ(first.status, 200);
        ASSERT_EQ(first.body, "the first content");
        c.change(site_ / name);
        const Response now = get("/" + name);
        EXPECT_EQ(now.status, c.status);
        if (c.status != 301) {
            EXPECT_EQ(now.body, c.body);
        }
        if (c.status == 200) {
            EXPECT_EQ(now.get("Content-Length"), std::to_string(c.body.size()));
            // The expected date is worked out from the file on disk, after the change. to_sys
            // moves it from the file clock to the system clock, whose epoch HTTP dates are
            // computed from, and the cast drops the fraction of a second.
            EXPECT_EQ(now.get("Last-Modified"),
                      hostpulse::formatHTTPDate(
                          std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::file_clock::to_sys(fs::last_write_time(site_ / name)).time_since_epoch())
                              .count()));
        }
    }
#ifndef _WIN32
    if (::geteuid() != 0) {
        put("kept-locked.txt", "s");
        ASSERT_EQ(get("/kept-locked.txt").status, 200);
        // A handle that is already open can still read the file after this. A 403 needs the
        // permission to be checked again through the path.
        fs::permissions(site_ / "kept-locked.txt", fs::perms::none);
        EXPECT_EQ(get("/kept-locked.txt").status, 403) << "a file no longer readable is still sent";
    }
#endif
}

TEST_P(StaticSite, ADirectoryServedBeforeIsServedAsItIsNow) {
    put("dir/a", "a");
    // The first listing is fatal if wrong, as the later steps compare against what follows from
    // it.
    ASSERT_EQ(get("/dir/").body, "<pre>\n<a href=\"a\">a</a>\n</pre>\n");
    // Listed as it is now, again and again.
    put("dir/b", "b");
    EXPECT_EQ(get("/dir/").body, "<pre>\n<a href=\"a\">a</a>\n<a href=\"b\">b</a>\n</pre>\n");
    fs::remove(site_ / "dir" / "a");
    EXPECT_EQ(get("/dir/").body, "<pre>\n<a href=\"b\">b</a>\n</pre>\n");
    // An index that appears later must take over from the listing, and the listing must return
    // once it is gone.
    put("dir/index.html", "the index");
    EXPECT_EQ(get("/dir/").body, "the index");
    fs::remove(site_ / "dir" / "index.html");
    EXPECT_EQ(get("/dir/").body, "<pre>\n<a href=\"b\">b</a>\n</pre>\n");
    // Replaced by another directory of the same name, then by a file.
    fs::rename(site_ / "dir", site_ / "old");
    // The old directory now has another name, and put creates a new one in its place. A listing
    // from a handle kept open would show "b" and not "c".
    put("dir/c", "c");
    EXPECT_EQ(get("/dir/").body, "<pre>\n<a href=\"c\">c</a>\n</pre>\n");
    fs::remove_all(site_ / "dir");
    put("dir", "a file now");
    const Response file = get("/dir/");
    // The name now belongs to a file, so the final slash is redirected away as for "/app.js/".
    EXPECT_EQ(file.status, 301);
    EXPECT_EQ(file.get("Location"), "../dir");
#ifndef _WIN32
    if (::geteuid() != 0) {
        ASSERT_EQ(get("/old/").status, 200);
        // Leaves the right to pass through the directory but not to read it, so it can be entered
        // while its names cannot be listed.
        fs::permissions(site_ / "old", fs::perms::owner_exec);
        EXPECT_EQ(get("/old/").status, 403) << "a directory no longer readable is still listed";
        // Gives the rights back, since TearDown has to read the directory to remove it.
        fs::permissions(site_ / "old", fs::perms::owner_all);
    }
#endif
}

TEST_P(StaticSite, ManyFilesAskedInTurnAreEachTheirOwn) {
    // More files than a thread keeps open, asked in turn twice, on one connection.
    constexpr int kFiles = 40;
    // Each file holds its own number, so a reply taken from another file's handle cannot pass.
    for (int i = 0; i < kFiles; ++i) put("many/" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    testsupport::RawClient client(server_->port());
    ASSERT_TRUE(client.connected());
    // The second round asks for files that may have been closed in the meantime to make room for
    // others.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kFiles; ++i) {
            // There is no "Connection: close" here, so the connection stays usable for the next
            // request, and each reply is read before the next is asked for.
            ASSERT_TRUE(client.send("GET /many/" + std::to_string(i) + ".txt HTTP/1.1\r\nHost: test\r\n\r\n"));
            const Response r = parseResponse(client.readResponse());
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.body, "file " + std::to_string(i));
        }
    }
}

// A file that changes size while it is being sent. The client reads the head,
// then leaves the rest in the socket until the file has changed, so the
// server is still sending (the file is larger than the socket buffers hold).
std::string sizedContent(std::size_t n) {
    std::string content(n, '\0');
    for (std::size_t i = 0; i < n; ++i) content[i] = static_cast<char>(i * 131 % 251);
    return content;
}

constexpr std::size_t kChangingFileBytes = std::size_t{24} * 1024 * 1024;

TEST_P(StaticSite, AFileCutWhileBeingSentEndsTheConnectionAfterWhatWasSent) {
    const std::string content = sizedContent(kChangingFileBytes);
    put("cut.bin", content);
    testsupport::RawClient client(server_->port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("GET /cut.bin HTTP/1.1\r\nHost: test\r\n\r\n"));
    // The first bytes prove that the reply has begun, so the file is changed after the head was
    // made up and not before. They may hold part of the body and are kept for the check below.
    std::string got = client.readAtLeast(1);
    ASSERT_FALSE(got.empty());
    // Gives the server time to fill the socket buffers and come to a halt, as nothing is being
    // read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fs::resize_file(site_ / "cut.bin", 0);
    got += client.readUntilClose(std::chrono::seconds(20));
    // The server closed the connection rather than leave the client waiting for the rest.
    EXPECT_TRUE(client.closedByPeer(std::chrono::milliseconds(100)));

    const Response r = parseResponse(got);
    EXPECT_EQ(r.status, 200);
    // The head went out before the cut, so it still promises all 24 MiB. Closing the connection is
    // what tells the client that the body is incomplete.
    EXPECT_EQ(r.get("Content-Length"), std::to_string(kChangingFileBytes));
    // Not a fixed number, because how much was sent before the cut depends on the buffers of the
    // system.
    EXPECT_LT(r.body.size(), kChangingFileBytes);
    EXPECT_TRUE(r.body == content.substr(0, r.body.size())) << "the bytes sent are not the file's first bytes";
}

TEST_P(StaticSite, AFileThatGrowsWhileBeingSentSendsTheDeclaredLengthAndKeepsTheConnection) {
    const std::string content = sizedContent(kChangingFileBytes);
    put("grows.bin", content);
    put("next.txt", "next");
    testsupport::RawClient client(server_->port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("GET /grows.bin HTTP/1.1\r\nHost: test\r\n\r\n"));
    std::string got = client.readAtLeast(1);
    ASSERT_FALSE(got.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::ofstream more(site_ / "grows.bin", std::ios::binary | std::ios::app);
        // The added megabyte consists of "X" alone, so a byte sent beyond the declared length
        // would stand in front of the next reply.
        more << std::string(std::size_t{1} << 20, 'X');
    }
    // The next request on the same connection: its answer must follow the
    // declared length exactly.
    ASSERT_TRUE(client.send("GET /next.txt HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n"));
    // The second request asks for the connection to be closed, so this collects the rest of the
    // first reply and the whole second one.
    got += client.readUntilClose(std::chrono::seconds(20));

    const std::size_t headEnd = got.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    // The first reply ends where its length says: the head, the 4 bytes of the blank line and
    // 25165824 bytes of body.
    const std::size_t firstEnd = headEnd + 4 + kChangingFileBytes;
    ASSERT_GE(got.size(), firstEnd);
    const Response first = parseResponse(got.substr(0, firstEnd));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.get("Content-Length"), std::to_string(kChangingFileBytes));
    EXPECT_TRUE(first.body == content) << "the body is not the file as it was when the reply began";
    // One "X" too many would move the status line by a byte. parseResponse would then read " 20"
    // in place of "200", and the check of the status would fail.
    const Response second = parseResponse(got.substr(firstEnd));
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, "next");
}

// No file reaches this size, so with it as the limit each file is read and written.
constexpr std::int64_t kNeverWithoutCopy = std::numeric_limits<std::int64_t>::max();

// The parameter becomes the zero-copy option in SetUp: the largest value turns that way off, 0
// lets it apply from the first byte, and the default lies between them.
INSTANTIATE_TEST_SUITE_P(CopiedOrNot, StaticSite,
                         ::testing::Values(kNeverWithoutCopy, hostpulse::staticsite::kDefaultZeroCopyMinBytes,
                                           std::int64_t{0}),
                         [](const ::testing::TestParamInfo<std::int64_t>& run) {
                             // The returned names become part of the test names, so they must be
                             // unique and use no characters beyond letters, digits and
                             // underscores.
                             if (run.param == 0) return std::string("AllWithoutCopy");
                             if (run.param == kNeverWithoutCopy) return std::string("AllCopied");
                             return std::string("UsualThreshold");
                         });

} // namespace
