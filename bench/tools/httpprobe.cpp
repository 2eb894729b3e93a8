// A small HTTP/1.1 client for the benchmark script (Linux only).
//
//   httpprobe latency HOST PORT PATH COUNT
//       COUNT sequential GETs over one keep-alive connection (a new connection
//       whenever the server closes one); prints
//       "requests=N median_ms=.. p99_ms=.. max_ms=.. bytes=.. reconnects=.."
//   httpprobe hold HOST PORT PATH COUNT
//       opens COUNT connections, makes one GET on each so every connection is an
//       idle keep-alive one, prints "ready N" and holds them until stdin ends.
//   httpprobe post HOST PORT PATH FILE
//       one POST of FILE's bytes; prints "status=.. ms=.."
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Ends the process with status 1, so the helpers below return only on success and leave open
// sockets to the kernel.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "httpprobe: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

int connectTo(const char* host, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) die("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton reads dotted IPv4 addresses only; a host name is not looked up and ends the run
    // here.
    if (::inet_pton(AF_INET, host, &addr.sin_addr) != 1) die(std::string("bad address ") + host);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("connect");
    // Without TCP_NODELAY, Nagle's algorithm could hold back a small write while an earlier one is
    // unacknowledged, as when post sends head and body separately, and the wait would show in the
    // timings.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a write to a
        // closed connection fail with EPIPE and reach die, where SIGPIPE would end the process
        // without a message.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            die("send");
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// bodyBytes counts the payload alone, without chunk sizes and their line ends.
struct Reply {
    int status = 0;
    std::size_t bodyBytes = 0;
    bool closed = false; // the server ends the connection after this reply
};

// Reads one response from `fd`; `pending` carries bytes read past its end.
class ReplyReader {
public:
    // The descriptor is borrowed: the caller closes it. On a connection that carries several
    // replies, keep one reader throughout, because buf_ may already hold the start of the next
    // reply.
    explicit ReplyReader(int fd) : fd_(fd) {}

    Reply read() {
        Reply r;
        std::size_t headEnd;
        while ((headEnd = buf_.find("\r\n\r\n")) == std::string::npos) {
            if (!more()) die("connection closed before a reply head");
        }
        // Keeps the CRLF of the last field line, so that field() finds an end for every value,
        // while the erase also drops the blank line. With the blank line's CRLF pair at 21, head
        // gets 23 bytes and buf_ loses 25.
        const std::string head = lower(buf_.substr(0, headEnd + 2));
        buf_.erase(0, headEnd + 4);
        r.status = std::atoi(head.c_str() + head.find(' ') + 1);
        const bool http10 = head.rfind("http/1.0", 0) == 0;
        const std::string connection = field(head, "connection");
        // HTTP/1.1 connections persist unless the reply says close; HTTP/1.0 ones end unless it
        // says keep-alive.
        r.closed = connection.find("close") != std::string::npos ||
                   (http10 && connection.find("keep-alive") == std::string::npos);
        const std::string length = field(head, "content-length");
        // These statuses have no body even when a Content-Length is present, so this must come
        // before the length is used, or the read would wait for bytes that never arrive.
        if (r.status == 204 || r.status == 304) return r;
        if (!length.empty()) {
            const std::size_t n = std::strtoull(length.c_str(), nullptr, 10);
            while (buf_.size() < n) {
                if (!more()) die("connection closed inside a body");
            }
            buf_.erase(0, n);
            r.bodyBytes = n;
        } else if (field(head, "transfer-encoding").find("chunked") != std::string::npos) {
            for (;;) {
                std::size_t eol;
                while ((eol = buf_.find("\r\n")) == std::string::npos) {
                    if (!more()) die("connection closed inside a chunk size");
                }
                // strtoull stops at the first character that is not a hex digit, so a chunk
                // extension is ignored: "1a;x=y" gives 26.
                const std::size_t size = std::strtoull(buf_.c_str(), nullptr, 16);
                buf_.erase(0, eol + 2);
                // The two extra bytes are the CRLF after the chunk's data. For "5\r\nhello\r\n", 3
                // bytes are dropped, then 7, and bodyBytes grows by 5.
                while (buf_.size() < size + 2) {
                    if (!more()) die("connection closed inside a chunk");
                }
                buf_.erase(0, size + 2);
                r.bodyBytes += size;
                if (size == 0) break;
            }
        } else {
            // With neither a length nor chunks, the end of the connection marks the end of the
            // body, so the connection cannot be used again.
            while (more()) {
            }
            r.bodyBytes = buf_.size();
            buf_.clear();
            r.closed = true;
        }
        return r;
    }

private:
    // Appends what one recv delivers, however little, so callers loop until they have enough.
    // False means the peer closed its side; errors other than an interrupted call end the process.
    bool more() {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) die("recv");
            if (n == 0) return false;
            buf_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }

    static std::string lower(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // The value of a (lower-cased) field in a lower-cased head, "" when absent.
    static std::string field(const std::string& head, const std::string& name) {
        // The leading CRLF ties the match to the start of a line, so "length" would not match
        // inside "content-length".
        const std::string key = "\r\n" + name + ":";
        const std::size_t at = head.find(key);
        if (at == std::string::npos) return {};
        std::size_t from = at + key.size();
        const std::size_t end = head.find("\r\n", from);
        while (from < end && (head[from] == ' ' || head[from] == '\t')) ++from;
        return head.substr(from, end - from);
    }

    int fd_;
    std::string buf_;
};

std::string getRequest(const char* host, int port, const char* path) {
    return std::string("GET ") + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
           "\r\nUser-Agent: httpprobe\r\nAccept: */*\r\n\r\n";
}

// Picks the nearest rank without interpolating: for 100 values, p = 0.99 gives 98.51, so index 98.
// The vector is a copy, so sorting leaves the caller's order alone.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

int latency(const char* host, int port, const char* path, int count) {
    const std::string request = getRequest(host, port, path);
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(count));
    int fd = -1;
    ReplyReader* reader = nullptr;
    std::size_t bytes = 0;
    int reconnects = 0;
    for (int i = 0; i < count; ++i) {
        // The clock starts before any connect, so a request that has to open a connection includes
        // that cost.
        const auto start = std::chrono::steady_clock::now();
        if (fd < 0) {
            fd = connectTo(host, port);
            reader = new ReplyReader(fd);
            if (i > 0) ++reconnects;
        }
        sendAll(fd, request);
        const Reply r = reader->read();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (r.status != 200) {
            std::fprintf(stderr, "httpprobe: %s answered %d\n", path, r.status);
            return 1;
        }
        bytes = r.bodyBytes;
        if (r.closed) {
            ::close(fd);
            // The reader goes with its socket, as leftover bytes in its buffer must not be taken
            // for a reply on the next connection.
            delete reader;
            fd = -1;
            reader = nullptr;
        }
    }
    if (fd >= 0) ::close(fd);
    delete reader;
    std::printf("requests=%d median_ms=%.3f p99_ms=%.3f max_ms=%.3f bytes=%zu reconnects=%d\n", count,
                percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0), bytes, reconnects);
    return 0;
}

// Each reply is read in full before the next connection opens, so a connection is already idle
// when it joins fds.
int hold(const char* host, int port, const char* path, int count) {
    const std::string request = getRequest(host, port, path);
    std::vector<int> fds;
    fds.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int fd = connectTo(host, port);
        sendAll(fd, request);
        ReplyReader reader(fd);
        const Reply r = reader.read();
        if (r.status != 200 || r.closed) {
            std::fprintf(stderr, "httpprobe: connection %d not kept alive (status %d)\n", i, r.status);
            return 1;
        }
        fds.push_back(fd);
    }
    std::printf("ready %d\n", count);
    // Output to a pipe is buffered, so without the flush a waiting script would not see the ready
    // line while the connections are held.
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    for (int fd : fds) ::close(fd);
    return 0;
}

int post(const char* host, int port, const char* path, const char* file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) die(std::string("open ") + file);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string request = std::string("POST ") + path + " HTTP/1.1\r\nHost: " + host + ":" +
                                std::to_string(port) +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n";
    // The file is already in memory; the time covers connecting, sending and reading the whole
    // reply.
    const auto start = std::chrono::steady_clock::now();
    const int fd = connectTo(host, port);
    sendAll(fd, request);
    sendAll(fd, body);
    ReplyReader reader(fd);
    const Reply r = reader.read();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    std::printf("status=%d ms=%.3f\n", r.status, ms);
    // The exit status is 0 only for a 2xx reply, though the figures are printed for others too.
    return r.status >= 200 && r.status < 300 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: httpprobe latency|hold HOST PORT PATH COUNT | post HOST PORT PATH FILE\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int port = std::atoi(argv[3]);
    if (mode == "latency") return latency(argv[2], port, argv[4], std::atoi(argv[5]));
    if (mode == "hold") return hold(argv[2], port, argv[4], std::atoi(argv[5]));
    if (mode == "post") return post(argv[2], port, argv[4], argv[5]);
    std::fprintf(stderr, "httpprobe: unknown mode %s\n", mode.c_str());
    return 2;
}
