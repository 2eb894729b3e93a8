/*
 * Finds the head of an HTTP/1 request, parses it and words the reply when it is refused.
 * findHeadEnd() works on growing input and returns the offset past the head once it is complete.
 * parseRequestHead() then checks the request line, the fields, Host and the body framing in that
 * order, and stops at the first error. Fields are sorted before Host is looked up, because lookups
 * by name depend on it. An error value maps to a complete reply in rawErrorReply(), and
 * rawErrorStatus() takes its number from that text.
 */
#include "http/parser.hpp"

#include <charconv>

#include "base/text.hpp"
#include "http/syntax.hpp"

namespace hostpulse::http {
namespace {

// Next line of the head without its line ending ("\r\n" or "\n").
bool nextLine(std::string_view& rest, std::string_view& line) {
    if (rest.empty()) return false;
    size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) {
        line = rest;
        rest = {};
    } else {
        line = rest.substr(0, lf);
        rest.remove_prefix(lf + 1);
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
}

bool parseDigits(std::string_view s, int& out) {
    // Three digits at most keep v at 999 or below, so it cannot overflow. Leading zeros pass: "01"
    // is 1.
    if (s.empty() || s.size() > 3) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// "HTTP/" major "." minor
bool parseVersion(std::string_view proto, int& major, int& minor) {
    if (proto.substr(0, 5) != "HTTP/") return false;
    proto.remove_prefix(5);
    size_t dot = proto.find('.');
    if (dot == std::string_view::npos) return false;
    // The split is at the first dot, so "1.1.1" leaves "1.1" as the minor part, which fails on its
    // dot.
    return parseDigits(proto.substr(0, dot), major) && parseDigits(proto.substr(dot + 1), minor);
}

bool parseContentLength(std::string_view v, std::int64_t& out) {
    if (v.empty()) return false;
    // from_chars alone would take a minus sign, so the digits are checked first. A value above the
    // 64-bit range, such as 9223372036854775808, comes back as an error.
    for (char c : v) {
        if (c < '0' || c > '9') return false;
    }
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    return ec == std::errc() && p == v.data() + v.size();
}

// Splits the target into path and query; false when it is not a valid target.
bool splitTarget(const std::string& method, std::string_view target, std::string& path, std::string& rawQuery) {
    std::string_view pathPart = target;
    // The first "?" splits, so "/a?b?c" gives path "/a" and query "b?c", which stays undecoded.
    size_t q = target.find('?');
    if (q != std::string_view::npos) {
        pathPart = target.substr(0, q);
        rawQuery = std::string(target.substr(q + 1));
    }
    if (pathPart.empty() && q == std::string_view::npos) return false;
    if (!pathPart.empty() && pathPart.front() != '/') {
        size_t scheme = pathPart.find("://");
        if (scheme != std::string_view::npos && scheme > 0) {
            // absolute form: scheme://authority/path
            std::string_view afterAuthority = pathPart.substr(scheme + 3);
            size_t slash = afterAuthority.find('/');
            pathPart = slash == std::string_view::npos ? std::string_view() : afterAuthority.substr(slash);
        } else if (method == "CONNECT") {
            // authority form (host:port): no path at all
            if (!isValidHostValue(pathPart)) return false;
            path.clear();
            return true;
        } else {
            return false;
        }
    }
    // Checked before decoding, so a raw control byte is refused while an escape such as "%20"
    // passes this test.
    for (char c : pathPart) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return false;
    }
    return text::percentDecode(pathPart, path);
}

} // namespace

// Returns the offset just past the empty line, or npos while it has not arrived. scanFrom must
// start at 0 and carries the progress between calls, so it fits only the same data with more
// appended.
std::size_t findHeadEnd(std::string_view data, std::size_t& scanFrom) {
    // Empty lines before the request line are tolerated and skipped.
    size_t start = 0;
    // Skipped first because "\r\n\r\nGET" would otherwise look like a head that ends before its
    // request line.
    for (;;) {
        if (start < data.size() && data[start] == '\n') ++start;
        else if (start + 1 < data.size() && data[start] == '\r' && data[start + 1] == '\n') start += 2;
        else break;
    }
    // The head ends with the first empty line after the request line.
    for (size_t i = data.find('\n', scanFrom > start ? scanFrom : start); i != std::string_view::npos;
         i = data.find('\n', i + 1)) {
        if (i + 1 < data.size() && data[i + 1] == '\n') return i + 2;
        if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
        // This line feed may be the first half of the ending. With "GET / HTTP/1.1\r\n", 16 bytes,
        // scanFrom stays at 15, so the next call looks at it again; moving on to 16 would miss a
        // "\r\n" that follows.
        if (i + 1 >= data.size() || (i + 2 >= data.size() && data[i + 1] == '\r')) {
            scanFrom = i;
            return std::string_view::npos;
        }
    }
    scanFrom = data.size();
    return std::string_view::npos;
}

ParsedHead parseRequestHead(std::string_view head) {
    ParsedHead out;
    Request& r = out.request;
    while (!head.empty() && (head.front() == '\n' || (head.front() == '\r' && head.size() > 1 && head[1] == '\n'))) {
        head.remove_prefix(head.front() == '\r' ? 2 : 1);
    }
    std::string_view line;
    if (!nextLine(head, line)) {
        out.error = HeadError::BadRequest;
        return out;
    }

    // Request line: method SP target SP version
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
        out.error = HeadError::BadRequest;
        return out;
    }
    std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view proto = line.substr(sp2 + 1);
    if (!isToken(method) || target.empty()) {
        out.error = HeadError::BadRequest;
        return out;
    }
    if (!parseVersion(proto, r.protoMajor, r.protoMinor)) {
        out.error = HeadError::BadRequest;
        return out;
    }
    r.method = std::string(method);
    r.target = std::string(target);
    // The HTTP/2 connection preface is the one request with a major version other than 1 that is
    // let through; it also needs no Host.
    const bool preface = method == "PRI" && target == "*" && proto == "HTTP/2.0";
    if (r.protoMajor != 1 && !preface) {
        out.error = HeadError::UnsupportedVersion;
        return out;
    }
    if (target != "*" && !splitTarget(r.method, target, r.path, r.rawQuery)) {
        out.error = HeadError::BadRequest;
        return out;
    }

    // Header fields
    while (nextLine(head, line)) {
        if (line.empty()) break;
        if (line.front() == ' ' || line.front() == '\t') { // folded lines are not accepted
            out.error = HeadError::BadRequest;
            return out;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            out.error = HeadError::BadRequest;
            return out;
        }
        std::string_view name = line.substr(0, colon);
        // "Host : x" gives the name "Host " and its own error; a tab in the name fails isToken()
        // below instead.
        if (name.find(' ') != std::string_view::npos) {
            out.error = HeadError::InvalidHeaderName;
            return out;
        }
        std::string_view value = trimBlanks(line.substr(colon + 1));
        if (!isToken(name) || !isValidFieldValue(value)) {
            out.error = HeadError::BadRequest;
            return out;
        }
        r.header.fields.push_back(HeaderField{canonicalHeaderName(name), std::string(value)});
    }
    // values() and remove() use a binary search, so this must come before the first lookup; the
    // stable sort keeps repeated fields in their received order.
    r.header.sortByName();

    // Host
    const auto hosts = r.header.values("Host");
    if (hosts.size() > 1) {
        out.error = HeadError::BadRequest;
        return out;
    }
    if (hosts.empty() && r.protoAtLeast(1, 1) && r.method != "CONNECT" && !preface) {
        out.error = HeadError::MissingHost;
        return out;
    }
    if (!hosts.empty() && !isValidHostValue(hosts.front().value)) {
        out.error = HeadError::MalformedHost;
        return out;
    }

    // Body framing
    const auto te = r.header.values("Transfer-Encoding");
    if (!te.empty() && r.protoAtLeast(1, 1)) {
        // A single "chunked" is the only coding accepted; a list such as "gzip, chunked" is
        // refused too.
        if (te.size() > 1 || !equalsIgnoreCase(te.front().value, "chunked")) {
            out.error = HeadError::UnsupportedTransferEncoding;
            return out;
        }
        out.bodyKind = BodyKind::Chunked;
        // Chunked framing wins, and dropping Content-Length leaves later readers one length rule.
        // The erase invalidates the spans hosts and te, which are not used afterwards.
        r.header.remove("Content-Length");
        return out;
    }
    if (!te.empty()) r.header.remove("Transfer-Encoding"); // ignored for HTTP/1.0
    if (const auto cl = r.header.values("Content-Length"); !cl.empty()) {
        // -1 means no value seen yet. Repeated fields must agree as numbers: "5" and "05" give 5,
        // "5" and "6" are refused. An empty value passes only when it is the sole one, and a
        // length of 0 leaves bodyKind as it was.
        std::int64_t length = -1;
        for (const HeaderField& f : cl) {
            std::int64_t n = 0;
            if (f.value.empty() && cl.size() == 1) break; // empty means no body
            if (!parseContentLength(f.value, n) || (length >= 0 && n != length)) {
                out.error = HeadError::BadRequest;
                return out;
            }
            length = n;
        }
        if (length > 0) {
            out.bodyKind = BodyKind::Length;
            out.contentLength = length;
        }
    }
    return out;
}

int rawErrorStatus(HeadError error) {
    // Read off the reply's status line, "HTTP/1.1 NNN ...", so the two never disagree.
    const std::string reply = rawErrorReply(error);
    // "HTTP/1.1 " is 9 characters long, so the code's digits sit at 9 to 11. The empty reply for
    // None gives 0.
    constexpr std::size_t kCodeAt = 9;
    if (reply.size() < kCodeAt + 3) return 0;
    return (reply[kCodeAt] - '0') * 100 + (reply[kCodeAt + 1] - '0') * 10 + (reply[kCodeAt + 2] - '0');
}

std::string rawErrorReply(HeadError error) {
    // There is no Content-Length: the body ends when the connection closes, so the sender must
    // close after this reply.
    static constexpr std::string_view kEH = "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
    auto withReason = [](int code, std::string_view status, std::string_view reason) {
        std::string c = std::to_string(code);
        std::string s = "HTTP/1.1 " + c + " " + std::string(status) + ": " + std::string(reason);
        s += kEH;
        s += c + " " + std::string(status) + ": " + std::string(reason);
        return s;
    };
    switch (error) {
    case HeadError::None: return {};
    case HeadError::BadRequest: return std::string("HTTP/1.1 400 Bad Request") + std::string(kEH) + "400 Bad Request";
    case HeadError::MissingHost: return withReason(400, "Bad Request", "missing required Host header");
    case HeadError::MalformedHost: return withReason(400, "Bad Request", "malformed Host header");
    case HeadError::InvalidHeaderName: return withReason(400, "Bad Request", "invalid header name");
    case HeadError::UnsupportedTransferEncoding:
        return std::string("HTTP/1.1 501 Not Implemented") + std::string(kEH) + "Unsupported transfer encoding";
    case HeadError::UnsupportedVersion:
        return withReason(505, "HTTP Version Not Supported", "unsupported protocol version");
    case HeadError::HeaderTooLarge:
        return std::string("HTTP/1.1 431 Request Header Fields Too Large") + std::string(kEH) +
               "431 Request Header Fields Too Large";
    case HeadError::RequestTimeout:
        return std::string("HTTP/1.1 408 Request Timeout") + std::string(kEH) + "408 Request Timeout";
    case HeadError::BodyTooLarge:
        return std::string("HTTP/1.1 413 Request Entity Too Large") + std::string(kEH) + "413 Request Entity Too Large";
    }
    return {};
}

} // namespace hostpulse::http
