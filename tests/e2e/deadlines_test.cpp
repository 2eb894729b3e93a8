// Connection deadlines and limits (the optional keys of json/config.json),
// seen from raw sockets: what a slow or greedy client gets, and that a
// service without the keys waits for its clients as it always has.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kEH = "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
const std::string kTimeoutReply = "HTTP/1.1 408 Request Timeout" + kEH + "408 Request Timeout";
const std::string kTooLargeReply = "HTTP/1.1 413 Request Entity Too Large" + kEH + "413 Request Entity Too Large";

// Timing slack for a loaded two-core machine, and more for a Wine process.
std::chrono::milliseconds slack() { return e2e::underWine() ? 2000ms : 1000ms; }

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A socket connected to the service from `source` (a loopback address), or -1.
int connectFrom(const char* source, int port, bool blocking = true) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    // Thousands of these come and go: with the address reusable, the
    // TIME_WAIT entries they leave do not keep a later test's service (which
    // reuses addresses too) off its port.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (!blocking) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Owns a client socket.
struct Client {
    int fd = -1;
    explicit Client(int port, const char* source = "127.0.0.1") : fd(connectFrom(source, port)) {}
    ~Client() {
        if (fd >= 0) ::close(fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool send(const std::string& bytes) const {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // What arrives until the service closes (true in `closed`) or `limit` passes.
    std::string readUntilClosed(std::chrono::milliseconds limit, bool& closed) const {
        std::string got;
        closed = false;
        const auto deadline = Clock::now() + limit;
        char buf[8192];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return got;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return got;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                closed = true;
                return got;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
    }
    // One response with a Content-Length, on a connection kept open.
    std::string readResponse(std::chrono::milliseconds limit) const {
        std::string got;
        const auto deadline = Clock::now() + limit;
        char buf[8192];
        for (;;) {
            const auto headEnd = got.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const auto at = got.find("Content-Length: ");
                if (at != std::string::npos && at < headEnd) {
                    const std::size_t length = std::stoul(got.substr(at + 16));
                    if (got.size() >= headEnd + 4 + length) return got;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return got;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return got;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return got;
            got.append(buf, static_cast<std::size_t>(n));
        }
    }
};

std::string configWith(const e2e::WorkDir& dir, const std::string& keys) {
    return "{\"port\": " + std::to_string(dir.port) +
           ", \"update_interval_seconds\": 0, \"save_history_seconds\": 3600" + (keys.empty() ? "" : ", " + keys) + "}";
}

const std::string kKeepAliveGet = "GET /version HTTP/1.1\r\nHost: a\r\n\r\n";

} // namespace

TEST(Deadlines, ConfigurationKeys) {
    struct Case {
        std::string keys;
        bool starts;
        std::string line; // the console line when it does not start
    } cases[] = {
        {"\"header_timeout_seconds\": 30", true, ""},
        {"\"idle_timeout_seconds\": 120", true, ""},
        {"\"body_timeout_seconds\": 60", true, ""},
        {"\"max_body_bytes\": 1048576", true, ""},
        {"\"max_connections_per_client\": 100", true, ""},
        {"\"header_timeout_seconds\": null", true, ""},
        {"\"header_timeout_seconds\": 0", false,
         "Can't use config file: header_timeout_seconds is 0, not a number of seconds from 1 to 86400\n"},
        {"\"idle_timeout_seconds\": -5", false,
         "Can't use config file: idle_timeout_seconds is -5, not a number of seconds from 1 to 86400\n"},
        {"\"body_timeout_seconds\": 86401", false,
         "Can't use config file: body_timeout_seconds is 86401, not a number of seconds from 1 to 86400\n"},
        {"\"max_body_bytes\": 0", false,
         "Can't use config file: max_body_bytes is 0, not a number of bytes, 1 or more\n"},
        {"\"max_connections_per_client\": -1", false,
         "Can't use config file: max_connections_per_client is -1, not a number of connections, 1 or more\n"},
        {"\"header_timeout_seconds\": \"30\"", false, "header_timeout_seconds"},
        {"\"max_body_bytes\": 1.5", false, "max_body_bytes"},
        // The service log's limit is checked on a console start too (it is used only by a service).
        {"\"service_log_max_bytes\": 4096", true, ""},
        {"\"service_log_max_bytes\": 0", false,
         "Can't use config file: service_log_max_bytes is 0, not a number of bytes, 1 or more\n"},
        {"\"service_log_max_bytes\": \"10 MiB\"", false, "service_log_max_bytes"},
    };
    for (const auto& c : cases) {
        e2e::WorkDir dir;
        dir.writeConfig(configWith(dir, c.keys));
        e2e::Process p;
        if (c.starts) {
            EXPECT_TRUE(e2e::startServing(p, dir)) << c.keys << ": " << p.out() << p.err();
            EXPECT_EQ(p.out(), "Server started at http://localhost:" + std::to_string(dir.port) + "\n") << c.keys;
            EXPECT_EQ(e2e::parse(e2e::get(dir.port, "/version")).status, 200) << c.keys;
            continue;
        }
        e2e::start(p, dir);
        const auto status = p.wait(e2e::startLimit());
        ASSERT_TRUE(status.has_value()) << c.keys;
        EXPECT_EQ(*status, 1) << c.keys;
        const std::string out = p.out();
        if (c.line.back() == '\n') {
            EXPECT_EQ(out, c.line) << c.keys;
        } else {
            // A value of the wrong kind: the decoder's own line, naming the key.
            EXPECT_EQ(out.rfind("Can't use config file: ", 0), 0u) << c.keys << ": " << out;
            EXPECT_NE(out.find(c.line), std::string::npos) << c.keys << ": " << out;
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.keys << ": " << out;
        }
        EXPECT_FALSE(dir.readFile("powershell-args.txt").has_value()) << c.keys;
    }
}

TEST(Deadlines, AHeadThatDoesNotArriveInTimeGets408) {
    e2e::WorkDir dir;
    dir.writeConfig(configWith(dir, "\"header_timeout_seconds\": 2"));
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();

    struct Case {
        const char* name;
        std::vector<std::string> pieces; // sent 400 ms apart
    } cases[] = {
        {"nothing sent", {}},
        {"half a head", {"GET /version HTTP/1.1\r\nHost: a\r\n"}},
        {"a head trickling in", {"G", "E", "T", " ", "/", " ", "H", "T", "T", "P", "/", "1"}},
    };
    for (const auto& c : cases) {
        const auto start = Clock::now();
        Client client(dir.port);
        ASSERT_GE(client.fd, 0);
        for (const auto& piece : c.pieces) {
            if (Clock::now() - start > 1800ms) break;
            client.send(piece);
            std::this_thread::sleep_for(400ms);
        }
        bool closed = false;
        const std::string got = client.readUntilClosed(2s + slack() + 1s, closed);
        const auto took = msSince(start);
        EXPECT_TRUE(closed) << c.name;
        EXPECT_EQ(got, kTimeoutReply) << c.name;
        EXPECT_GE(took, 1900) << c.name;
        EXPECT_LE(took, 2000 + slack().count()) << c.name;
    }
    // A head that arrives in time is answered as ever.
    EXPECT_EQ(e2e::parse(e2e::get(dir.port, "/version")).status, 200);
}

TEST(Deadlines, AnIdleKeptAliveConnectionIsClosedWithoutAReply) {
    e2e::WorkDir dir;
    // The head deadline is shorter than the idle one: between requests only the idle one counts.
    dir.writeConfig(configWith(dir, "\"header_timeout_seconds\": 1, \"idle_timeout_seconds\": 3"));
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();

    Client client(dir.port);
    ASSERT_TRUE(client.send(kKeepAliveGet));
    EXPECT_EQ(e2e::parse(client.readResponse(10s)).status, 200);
    std::this_thread::sleep_for(2s); // beyond the head deadline, within the idle one
    ASSERT_TRUE(client.send(kKeepAliveGet));
    EXPECT_EQ(e2e::parse(client.readResponse(10s)).status, 200) << "the idle wait was cut by the head deadline";

    const auto idleFrom = Clock::now();
    bool closed = false;
    const std::string got = client.readUntilClosed(3s + slack() + 1s, closed);
    const auto took = msSince(idleFrom);
    EXPECT_TRUE(closed);
    EXPECT_EQ(got, "") << "an idle connection ends quietly";
    EXPECT_GE(took, 2900);
    EXPECT_LE(took, 3000 + slack().count());
}

TEST(Deadlines, ABodyThatDoesNotArriveInTimeGets408AndChangesNothing) {
    e2e::WorkDir dir;
    dir.writeConfig(configWith(dir, "\"body_timeout_seconds\": 1"));
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();

    const std::string body = "{\"historical_data\":[]}";
    const auto start = Clock::now();
    Client client(dir.port);
    ASSERT_TRUE(client.send("POST /save_historical_data HTTP/1.1\r\nHost: a\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 5)));
    bool closed = false;
    const std::string got = client.readUntilClosed(1s + slack() + 1s, closed);
    const auto took = msSince(start);
    EXPECT_TRUE(closed);
    EXPECT_EQ(got, kTimeoutReply);
    EXPECT_GE(took, 900);
    EXPECT_LE(took, 1000 + slack().count());
    EXPECT_FALSE(dir.readFile("json/historical_data.json").has_value()) << "the cut body was acted on";
}

TEST(Limits, ABodyBeyondTheLimitGets413AndTheHistoryStaysAsItWas) {
    e2e::WorkDir dir;
    dir.writeConfig(configWith(dir, "\"max_body_bytes\": 200"));
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();

    // A history within the limit is taken as ever.
    const std::string kept = "{\"historical_data\":[{\"timestamp\":\"01/02/2026 03:04:05\",\"cpu_history\":7,"
                             "\"memory_history\":8}]}";
    ASSERT_LE(kept.size(), 200u);
    e2e::Response saved = e2e::parse(e2e::exchange(
        dir.port, "POST /save_historical_data HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(kept.size()) + "\r\n\r\n" + kept));
    ASSERT_EQ(saved.status, 200);
    const auto fileBefore = dir.readFile("json/historical_data.json");
    ASSERT_TRUE(fileBefore.has_value());
    const std::string historyBefore = e2e::parse(e2e::get(dir.port, "/history")).body;
    ASSERT_NE(historyBefore.find("01/02/2026 03:04:05"), std::string::npos) << historyBefore;

    std::string big = "{\"historical_data\":[";
    while (big.size() < 400) big += "{\"timestamp\":\"x\",\"cpu_history\":1,\"memory_history\":1},";
    big += "{\"timestamp\":\"x\",\"cpu_history\":1,\"memory_history\":1}]}";
    std::string chunked;
    for (std::size_t at = 0; at < big.size(); at += 50) {
        const std::string piece = big.substr(at, 50);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        chunked += std::string(size) + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";

    struct Case {
        const char* name;
        std::string request;
    } cases[] = {
        {"declared length", "POST /save_historical_data HTTP/1.1\r\nHost: a\r\nContent-Length: " +
                                std::to_string(big.size()) + "\r\n\r\n" + big},
        {"declared length, 100-continue", "POST /save_historical_data HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n"
                                          "Content-Length: " +
                                              std::to_string(big.size()) + "\r\n\r\n"},
        {"chunked", "POST /save_historical_data HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(e2e::exchange(dir.port, c.request, 10s), kTooLargeReply) << c.name;
        EXPECT_EQ(dir.readFile("json/historical_data.json"), fileBefore) << c.name;
        EXPECT_EQ(e2e::parse(e2e::get(dir.port, "/history")).body, historyBefore) << c.name;
    }
}

TEST(Limits, ConnectionsBeyondAClientsShareAreClosedAtOnce) {
    e2e::WorkDir dir;
    dir.writeConfig(configWith(dir, "\"max_connections_per_client\": 3"));
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();

    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<Client>(dir.port, "127.0.0.2"));
    // The three are taken: each answers a request and stays open.
    for (auto& c : held) {
        ASSERT_TRUE(c->send(kKeepAliveGet));
        EXPECT_EQ(e2e::parse(c->readResponse(10s)).status, 200);
    }

    const auto start = Clock::now();
    Client extra(dir.port, "127.0.0.2");
    ASSERT_GE(extra.fd, 0);
    extra.send(kKeepAliveGet);
    bool closed = false;
    EXPECT_EQ(extra.readUntilClosed(slack() + 2s, closed), "");
    EXPECT_TRUE(closed);
    EXPECT_LE(msSince(start), slack().count());

    // Another client is not counted against this one.
    EXPECT_EQ(e2e::parse(e2e::get(dir.port, "/version")).status, 200);

    // Once one of the three ends, a new one is taken.
    held.pop_back();
    bool served = false;
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
        Client again(dir.port, "127.0.0.2");
        again.send(kKeepAliveGet);
        served = e2e::parse(again.readResponse(2s)).status == 200;
        if (!served) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(served);
}

namespace {

// Holds `count` connections from 127.0.0.2, each with half a request head
// sent, opening a new one whenever the service closes one, until stopped; at
// most `perSecond` new connections a second.
class Holder {
public:
    Holder(int port, int count, int perSecond = 15000) : port_(port), count_(count), perRound_(perSecond / 50) {
        thread_ = std::thread([this] { run(); });
    }
    ~Holder() { stop(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int open() const { return open_; }
    long long reconnects() const { return reconnects_; }

private:
    void run() {
        std::vector<int> fds(static_cast<std::size_t>(count_), -1);
        std::vector<bool> sent(fds.size(), false);
        std::vector<pollfd> polls;
        while (!stopping_) {
            // A round every 20 ms at most, with a budget of new connections.
            int open = 0;
            int opened = 0;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] < 0 && opened < perRound_) {
                    fds[i] = connectFrom("127.0.0.2", port_, false);
                    sent[i] = false;
                    if (fds[i] >= 0) {
                        ++reconnects_;
                        ++opened;
                    }
                }
                if (fds[i] >= 0) ++open;
            }
            open_ = open;
            polls.clear();
            // Writable matters only until the half head is out; after that a
            // ready-to-write socket would only spin the loop.
            for (std::size_t i = 0; i < fds.size(); ++i) {
                polls.push_back(pollfd{fds[i], static_cast<short>(sent[i] ? POLLIN : POLLIN | POLLOUT), 0});
            }
            const auto roundStart = Clock::now();
            ::poll(polls.data(), polls.size(), 20);
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] < 0) continue;
                const short ev = polls[i].revents;
                if ((ev & POLLOUT) && !sent[i] && !(ev & (POLLERR | POLLHUP))) {
                    static const std::string half = "GET /system_info HTTP/1.1\r\nHost: a\r\n";
                    sent[i] = ::send(fds[i], half.data(), half.size(), MSG_NOSIGNAL) > 0;
                }
                if (ev & (POLLIN | POLLERR | POLLHUP)) {
                    char sink[512];
                    if (::recv(fds[i], sink, sizeof sink, MSG_DONTWAIT) <= 0 || (ev & (POLLERR | POLLHUP))) {
                        ::close(fds[i]);
                        fds[i] = -1;
                    }
                }
            }
            std::this_thread::sleep_until(roundStart + 20ms);
        }
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }

    int port_;
    int count_;
    int perRound_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> open_{0};
    std::atomic<long long> reconnects_{0};
    std::thread thread_;
};

// The test process holds thousands of sockets: its own soft limit goes up to the hard one.
bool roomForThousandsOfSockets() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= 3500;
}

constexpr int kDescriptorLimit = 1024;
constexpr int kHeldConnections = 3000;

} // namespace

// One client holding thousands of half-sent requests, against a service with
// the descriptors of a default systemd service: with the head deadline and the
// per-client share set, everyone else is still answered within the deadline.
TEST(Deadlines, ASlowClientCannotKeepOthersOut) {
    ASSERT_TRUE(roomForThousandsOfSockets()) << "the test needs a hard descriptor limit of 3,500 or more";
    e2e::WorkDir dir;
    dir.writeConfig(configWith(dir, "\"header_timeout_seconds\": 2, \"max_connections_per_client\": 100"));
    e2e::StartOptions options;
    options.descriptorLimit = kDescriptorLimit;
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir, options)) << p.err();

    // Under Wine every accept and close goes through the Wine server: the
    // service takes a few hundred connections a second at most on a loaded
    // machine (118 measured). A holder reconnecting faster than that fills the
    // kernel's accept queue, ahead of everyone, whatever the service does with
    // what it accepts; so there the holder is paced, and runs longer to try
    // as many connections.
    const int perSecond = e2e::underWine() ? 60 : 15000;
    Holder holder(dir.port, kHeldConnections, perSecond);
    std::this_thread::sleep_for(3s); // the holder has its connections out, and some timed out
    long long slowest = 0;
    int asked = 0;
    int answered = 0;
    const auto start = Clock::now();
    while (asked < 10 || (holder.reconnects() <= kHeldConnections && Clock::now() - start < 90s)) {
        const auto sent = Clock::now();
        e2e::Response r = e2e::parse(e2e::exchange(
            dir.port, "GET /system_info HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 2s + slack() + 5s));
        slowest = std::max(slowest, msSince(sent));
        ++asked;
        if (r.status == 200 && r.body.find("\"cpu_usage\"") != std::string::npos) ++answered;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(answered, asked);
    // The head deadline plus 1 s; under Wine on a loaded machine one more
    // second for the Wine server's own delays (3.2 s measured once in 132).
    EXPECT_LE(slowest, e2e::underWine() ? 4000 : 3000) << "beyond the head deadline plus 1 s";
    EXPECT_GT(holder.reconnects(), kHeldConnections) << "the holder was not kept trying";
    std::cout << "[ figures  ] slowest of " << asked
              << " /system_info beside a holder of 3,000 connections: " << slowest << " ms; the holder opened "
              << holder.reconnects() << " connections\n";
    holder.stop();
    EXPECT_FALSE(p.wait(0ms).has_value()) << p.err();
}

// Without the keys nothing is timed out: a half-sent head still waits, with
// thousands of others, long after a deadline would have ended it, and the
// service takes new clients again as soon as the holder lets go.
TEST(Deadlines, WithoutTheKeysAHalfSentRequestWaits) {
    ASSERT_TRUE(roomForThousandsOfSockets()) << "the test needs a hard descriptor limit of 3,500 or more";
    e2e::WorkDir dir;
    dir.writeConfig(configWith(dir, ""));
    e2e::StartOptions options;
    options.descriptorLimit = kDescriptorLimit;
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir, options)) << p.err();

    Client first(dir.port);
    ASSERT_TRUE(first.send("GET /version HTTP/1.1\r\nHost: a\r\n"));
    {
        Holder holder(dir.port, kHeldConnections);
        bool closed = false;
        EXPECT_EQ(first.readUntilClosed(5s, closed), "");
        EXPECT_FALSE(closed) << "a half-sent request was timed out; the service's log: " << p.err();
        EXPECT_GE(holder.open(), 1000);
    }
    // The rest of the head, seconds later: answered as ever.
    ASSERT_TRUE(first.send("Connection: close\r\n\r\n"));
    bool closed = false;
    EXPECT_EQ(e2e::parse(first.readUntilClosed(slack() + 10s, closed)).status, 200);
    // The service first takes and drops what the holder left in its accept
    // queue: at once natively, about 25 s under Wine (some 120 a second there).
    const auto letGo = Clock::now();
    const auto recoveryLimit = e2e::underWine() ? 90s : 15s;
    e2e::Response after;
    while (after.status != 200 && Clock::now() - letGo < recoveryLimit) {
        after = e2e::parse(
            e2e::exchange(dir.port, "GET /system_info HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 5s));
        if (after.status != 200) std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(after.status, 200) << p.err();
    EXPECT_FALSE(p.wait(0ms).has_value()) << p.err();
    std::cout << "[ figures  ] /system_info answered " << msSince(letGo) << " ms after the holder let go\n";
}
