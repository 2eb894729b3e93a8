// The keys that say who may reach the service, on the built binary: where it
// listens, access tokens on every route, who may write the history, the
// --new-token command, and a real Prometheus scraping with a token.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.hpp"
#include "http/access/tokens.hpp"
#include "os/crypto.hpp"
#include "os/local_addresses.hpp"

using namespace std::chrono_literals;

namespace {

// Tests give the service the digest and the client this token, then search the output for it. It
// ends in j, which the near-miss cases replace with k.
const std::string kToken = "e2e-token-0123456789abcdefghij";

// Hashes the token's bytes and gives the hex form that the access_token_sha256 list takes.
std::string digestOf(const std::string& token) {
    auto digest = hostpulse::os::sha256(token);
    EXPECT_TRUE(digest) << digest.message();
    return hostpulse::http::access::digestHex(digest.value());
}

// Packs three bytes into a 24-bit number and cuts it into four 6-bit digits. For "x:" the number
// is 0x783a00, the digits are 30, 3, 40 and 0, and the last one is replaced by padding: "eDo=".
std::string base64(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Bytes past the end count as zero. The cast to unsigned char keeps bytes from 0x80 up
        // from turning negative and spoiling the shifts.
        const auto byte = [&](std::size_t k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u; };
        const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        // One left-over byte gives two digits and two equals signs, two left-over bytes give three
        // digits and one.
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? kAlphabet[v & 63] : '=');
    }
    return out;
}

// The config every test here starts from, with `extra` keys added.
std::string configWith(const e2e::WorkDir& dir, const std::string& extra) {
    // `extra` is bare key and value text without a leading comma, which is added here when there
    // is something to add. The port is the work directory's own, so the clients can find the
    // service.
    return "{\"port\": " + std::to_string(dir.port) +
           ", \"update_interval_seconds\": 0, \"save_history_seconds\": 3600" + (extra.empty() ? "" : ", " + extra) +
           "}\n";
}

// One exchange with the service at `host` (an IPv4 or IPv6 literal): sends
// `request`, reads until the peer closes or `limit` passes. nullopt when the
// connection is refused.
std::optional<std::string> exchangeAt(const std::string& host, int port, const std::string& request,
                                      std::chrono::milliseconds limit = 10s) {
    // Large enough for either address family, and zeroed so that the fields not set below, such as
    // the IPv6 scope, stay zero.
    sockaddr_storage address{};
    socklen_t length = 0;
    // A colon is what tells the families apart, so `host` must not carry a port.
    const bool v6 = host.find(':') != std::string::npos;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        // Text that isn't an address gives nullopt as well, so callers must pass a valid literal
        // for nullopt to mean that nobody listens.
        if (::inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) != 1) return std::nullopt;
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(port));
        if (::inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) return std::nullopt;
        length = sizeof *a;
    }
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    // The limit starts after connecting and sending, and covers the whole reply rather than each
    // read.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLIN, 0};
        // The remaining time is checked before poll() sees it, because a negative timeout would
        // make poll() wait without end.
        if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero means the peer closed, less than zero an error; either way the bytes received so
        // far are returned.
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // An empty string means that the connection was made but no answer came, unlike nullopt.
    return got;
}

// An HTTP/1.1 connection stays open by default, so the request asks for it to be closed; that lets
// exchangeAt() finish at once instead of running into its limit. An empty `authorization` leaves
// the header out altogether.
std::string getWith(const std::string& target, const std::string& authorization) {
    return "GET " + target + " HTTP/1.1\r\nHost: a\r\n" +
           (authorization.empty() ? "" : "Authorization: " + authorization + "\r\n") + "Connection: close\r\n\r\n";
}

// Content-Length is counted from the body, so any text can be passed without adjusting the
// request.
std::string postHistory(const std::string& body, const std::string& authorization) {
    return "POST /save_historical_data HTTP/1.1\r\nHost: a\r\n" +
           (authorization.empty() ? "" : "Authorization: " + authorization + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The date changes from reply to reply. Replacing its value with a star lets the tests compare
// everything else byte for byte.
std::string withoutDate(const std::string& raw) {
    return std::regex_replace(raw, std::regex("\r\nDate: [^\r]*\r\n"), "\r\nDate: *\r\n");
}

// Whether this machine can listen on the IPv6 loopback address.
bool hasIPv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    // No IPv6 sockets at all on this machine.
    if (fd < 0) return false;
    // The port stays zero, so the system picks a free one and a port in use can't be the reason
    // that bind() fails.
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return bound;
}

// This machine's first IPv4 address that is not loopback, if it has one.
std::optional<std::string> ownNonLoopbackAddress() {
    auto own = hostpulse::os::listLocalAddresses();
    // A failed listing is treated like a machine with no such address: the callers drop their
    // extra check instead of failing.
    if (!own) return std::nullopt;
    for (const auto& a : own.value()) {
        if (a.is_v4() && !a.is_loopback()) return a.to_string();
    }
    return std::nullopt;
}

} // namespace

// A key that can't be used stops the program with status 1 and one line on the console, before the
// tray script starts. List entries are named by index: in the short digest case entry 0 is good
// and entry 1 has 63 digits, so the message says [1].
TEST(Access, KeysThatCannotBeUsedEndStartUp) {
    const std::string digest = digestOf(kToken);
    struct Case {
        const char* name;
        std::string keys;
        std::string line; // the one console line
    } cases[] = {
        {"host name", "\"listen_address\": \"localhost\"",
         "Can't use config file: listen_address \"localhost\" is not an IPv4 or IPv6 address\n"},
        {"short IPv4", "\"listen_address\": \"127.1\"",
         "Can't use config file: listen_address \"127.1\" is not an IPv4 or IPv6 address\n"},
        {"address with port", "\"listen_address\": \"127.0.0.1:80\"",
         "Can't use config file: listen_address \"127.0.0.1:80\" is not an IPv4 or IPv6 address\n"},
        {"empty address", "\"listen_address\": \"\"",
         "Can't use config file: listen_address \"\" is not an IPv4 or IPv6 address\n"},
        {"address as number", "\"listen_address\": 127",
         "Can't use config file: wrong kind of value at listen_address: expected a string, found the number 127\n"},
        {"no digests", "\"access_token_sha256\": []",
         "Can't use config file: access_token_sha256 is an empty list; give the digest of at least one token, or "
         "leave the key out\n"},
        {"short digest", "\"access_token_sha256\": [\"" + digest + "\", \"" + digest.substr(1) + "\"]",
         "Can't use config file: access_token_sha256[1] is not a SHA-256 digest (64 hex digits); hostpulse "
         "--new-token makes a token and its digest\n"},
        // A token pasted where its digest belongs is refused, and not repeated on the console.
        {"a token, not a digest", "\"access_token_sha256\": [\"" + kToken + "\"]",
         "Can't use config file: access_token_sha256[0] is not a SHA-256 digest (64 hex digits); hostpulse "
         "--new-token makes a token and its digest\n"},
        {"digest not in a list", "\"access_token_sha256\": \"" + digest + "\"",
         "Can't use config file: wrong kind of value at access_token_sha256: expected an array, found a string\n"},
        {"unknown writers", "\"history_writers\": \"nobody\"",
         "Can't use config file: history_writers \"nobody\" is not \"any\", \"local\" or \"token\"\n"},
        {"token writers without tokens", "\"history_writers\": \"token\"",
         "Can't use config file: history_writers is \"token\" but access_token_sha256 lists no token\n"},
    };
    for (const auto& c : cases) {
        e2e::WorkDir dir;
        dir.writeConfig(configWith(dir, c.keys));
        // This text isn't JSON. Since the output is compared whole, any extra console line about
        // the history would fail the case too.
        dir.writeFile("json/historical_data.json", "old");
        e2e::Process p;
        // Uses start() and wait(), as the process is expected to end by itself and not to serve.
        e2e::start(p, dir);
        const auto status = p.wait(e2e::startLimit());
        // Reading *status below needs a value, hence ASSERT.
        ASSERT_TRUE(status.has_value()) << c.name;
        EXPECT_EQ(*status, 1) << c.name;
        EXPECT_EQ(p.out(), c.line) << c.name;
        EXPECT_EQ(p.out().find(kToken), std::string::npos) << c.name;
        // The tray script's arguments would be found in this file, so its absence shows that the
        // script wasn't run.
        EXPECT_FALSE(dir.readFile("powershell-args.txt").has_value()) << c.name << ": the tray script was started";
    }
}

// A null key counts as absent, and digests match whatever the case of their hex letters. The start
// line says localhost even when listen_address names an address.
TEST(Access, UsableKeysStartTheServiceWithItsUsualLine) {
    const std::string digest = digestOf(kToken);
    std::string upper = digest;
    // The lambda takes an unsigned char because toupper() is undefined for negative values. Digits
    // stay as they are.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    struct Case {
        const char* name;
        std::string keys;
        // What the closing request needs to get a 200; empty where the config lists no token.
        std::string authorization;
    } cases[] = {
        {"all keys absent (null)", "\"listen_address\": null, \"access_token_sha256\": null, \"history_writers\": null",
         ""},
        {"listen on 127.0.0.1", "\"listen_address\": \"127.0.0.1\"", ""},
        {"digest in upper case, among others",
         "\"access_token_sha256\": [\"" + digestOf("other") + "\", \"" + upper + "\"]", "Bearer " + kToken},
        {"every writer", "\"history_writers\": \"any\"", ""},
        {"local writers", "\"history_writers\": \"local\"", ""},
        {"token writers", "\"access_token_sha256\": [\"" + digest + "\"], \"history_writers\": \"token\"",
         "Bearer " + kToken},
    };
    for (const auto& c : cases) {
        e2e::WorkDir dir;
        dir.writeConfig(configWith(dir, c.keys));
        // Declared after dir, so the process object is destroyed before the directory object it
        // works in.
        e2e::Process p;
        ASSERT_TRUE(e2e::startServing(p, dir)) << c.name << ": " << p.out() << p.err();
        EXPECT_EQ(p.out(), "Server started at http://localhost:" + std::to_string(dir.port) + "\n") << c.name;
        EXPECT_EQ(e2e::parse(e2e::exchange(dir.port, getWith("/version", c.authorization))).status, 200) << c.name;
    }
}

// The service is tried first on its own address, so that the refusals afterwards can't be
// explained by a service that isn't up.
TEST(Access, AListenAddressIsTheOnlyOneServed) {
    e2e::WorkDir dir;
    dir.writeConfig(configWith(dir, "\"listen_address\": \"127.0.0.1\""));
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.out() << p.err();
    const auto here = exchangeAt("127.0.0.1", dir.port, getWith("/version", ""));
    ASSERT_TRUE(here.has_value());
    EXPECT_EQ(e2e::parse(*here).status, 200) << *here;
    // Another address of this machine: nothing listens there.
    EXPECT_FALSE(exchangeAt("127.0.0.2", dir.port, getWith("/version", "")).has_value());
    // An extra check for machines that have an address beyond loopback.
    if (auto own = ownNonLoopbackAddress()) {
        EXPECT_FALSE(exchangeAt(*own, dir.port, getWith("/version", "")).has_value()) << *own;
    }
    // Without the key: every interface, as always.
    e2e::WorkDir everywhere;
    e2e::Process q;
    ASSERT_TRUE(e2e::startServing(q, everywhere)) << q.err();
    // The address that refused above now answers, so it was the key that kept it closed and not
    // the machine.
    const auto other = exchangeAt("127.0.0.2", everywhere.port, getWith("/version", ""));
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(e2e::parse(*other).status, 200);
}

// Skipped where ::1 can't be bound, since the service couldn't listen there either.
TEST(Access, ListeningOnTheIPv6Loopback) {
    if (!hasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address (::1) to listen on";
    e2e::WorkDir dir;
    dir.writeConfig(configWith(dir, "\"listen_address\": \"::1\""));
    e2e::Process p;
    e2e::start(p, dir);
    ASSERT_TRUE(
        p.waitForOutput("Server started at http://localhost:" + std::to_string(dir.port) + "\n", e2e::startLimit()))
        << p.out() << p.err();
    std::optional<std::string> answer;
    // The start line isn't taken as proof that connections are accepted yet: a refused attempt is
    // repeated after 50 ms until the deadline passes.
    for (auto deadline = std::chrono::steady_clock::now() + e2e::startLimit();
         !answer && std::chrono::steady_clock::now() < deadline;) {
        answer = exchangeAt("::1", dir.port, getWith("/version", ""));
        if (!answer) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(answer.has_value()) << p.err();
    EXPECT_EQ(e2e::parse(*answer).status, 200) << *answer;
    // Checked after ::1 has answered, so the refusal means that IPv4 isn't served, not that
    // start-up is unfinished.
    EXPECT_FALSE(exchangeAt("127.0.0.1", dir.port, getWith("/version", "")).has_value());
}

// With a token list in the config, a request needs a token whatever its path. Accepted requests
// get the normal status of their route, and the refused ones get one identical reply.
TEST(Access, TokensOnEveryKindOfRoute) {
    e2e::WorkDir dir;
    // The client's token is second in the list, so comparing with the first digest alone would
    // fail the test.
    dir.writeConfig(configWith(dir, "\"access_token_sha256\": [\"" + digestOf("other token") + "\", \"" +
                                        digestOf(kToken) + "\"]"));
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.out() << p.err();
    const std::string bearer = "Bearer " + kToken;
    // In the Basic form the token is the password, and the user name can be anything.
    const std::string basic = "Basic " + base64("anyone:" + kToken);
    const std::string history = "{\"historical_data\":[{\"timestamp\":\"01/02/2026 03:04:05\",\"cpu_history\":1,"
                                "\"memory_history\":2}]}";
    // Saves an entry first, for the /history check to find and for the refused save near the end
    // to leave alone.
    ASSERT_EQ(e2e::parse(e2e::exchange(dir.port, postHistory(history, bearer))).status, 200);

    // Statuses for a request with a good token, redirects and the 404 included.
    struct Route {
        std::string target;
        int status;
    } routes[] = {{"/", 200},        {"/system_info", 200}, {"/history", 200},      {"/metrics", 200},
                  {"/version", 200}, {"/index.html", 301},  {"/a/../version", 301}, {"/no/such", 404}};
    for (const auto& route : routes) {
        for (const auto& authorization : {bearer, basic}) {
            const e2e::Response r = e2e::parse(e2e::exchange(dir.port, getWith(route.target, authorization)));
            EXPECT_EQ(r.status, route.status) << route.target << " with " << authorization;
            // The challenge belongs to the 401 and must not show up on an accepted request, not
            // even on a 404.
            EXPECT_EQ(r.headers.count("Www-Authenticate"), 0u) << route.target;
        }
    }
    EXPECT_NE(e2e::parse(e2e::exchange(dir.port, getWith("/history", basic))).body.find("03:04:05"), std::string::npos);

    // Everyone else: 401, the challenge, and nothing about why.
    const std::string refused = "HTTP/1.1 401 Unauthorized\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                "Www-Authenticate: Basic realm=\"hostpulse\"\r\nX-Content-Type-Options: nosniff\r\n"
                                "Date: *\r\nContent-Length: 17\r\nConnection: close\r\n\r\n401 Unauthorized\n";
    // The two bad base64 forms fail differently. The credentials are 37 bytes, which encode to 52
    // characters: dropping two leaves 50, not a multiple of four, while the other form keeps 52
    // but starts with a character outside the alphabet.
    const std::string wrong[] = {
        "",                                                    // missing
        "Bearer not-the-token",                                // wrong
        "Bearer " + kToken.substr(0, kToken.size() - 1) + "k", // the last byte differs
        "Basic " + base64("anyone:" + kToken.substr(0, kToken.size() - 1) + "k"),
        "Basic " + base64("anyone:"),                     // empty
        "Basic " + base64(kToken),                        // no colon
        "Basic " + base64("anyone:" + kToken).substr(2),  // bad base64
        "Basic !" + base64("anyone:" + kToken).substr(1), // bad base64
        "Bearer " + digestOf(kToken),                     // the digest is not the token
    };
    // The token is checked ahead of the route: /no/such and /a/../version give the same 401 as a
    // real page, not 404 or 301, so the reply doesn't tell which paths exist.
    for (const std::string target : {"/", "/system_info", "/history", "/metrics", "/a/../version", "/no/such"}) {
        for (const auto& authorization : wrong) {
            // The whole reply is compared, so a hint about which check failed, in a header or in
            // the body, would show.
            EXPECT_EQ(withoutDate(e2e::exchange(dir.port, getWith(target, authorization))), refused)
                << target << " with " << authorization;
        }
    }
    // The target * names no path, yet it needs a token like the rest.
    EXPECT_EQ(withoutDate(e2e::exchange(dir.port, "OPTIONS * HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")),
              refused);
    // A refused save writes nothing.
    EXPECT_EQ(e2e::parse(e2e::exchange(dir.port, postHistory("{\"historical_data\":[]}", "Bearer nope"))).status, 401);
    // The entry saved at the start is still there, although the refused save carried an empty
    // list.
    EXPECT_NE(e2e::parse(e2e::exchange(dir.port, getWith("/history", bearer))).body.find("03:04:05"),
              std::string::npos);

    // The token appears in no log or console line.
    EXPECT_EQ(p.err().find(kToken), std::string::npos) << p.err();
    EXPECT_EQ(p.out().find(kToken), std::string::npos) << p.out();
}

// For each setting, a series of saves is sent and the history is read back after each one, so both
// the status and the effect are checked. The two bodies are told apart by their times, 03:04:05
// and 08:09:10.
TEST(Access, WhoMayWriteTheHistory) {
    const std::string digest = digestOf(kToken);
    const std::string first = "{\"historical_data\":[{\"timestamp\":\"01/02/2026 03:04:05\",\"cpu_history\":1,"
                              "\"memory_history\":2}]}";
    const std::string second = "{\"historical_data\":[{\"timestamp\":\"06/07/2026 08:09:10\",\"cpu_history\":3,"
                               "\"memory_history\":4}]}";
    // Empty on a machine that has loopback addresses alone.
    const auto own = ownNonLoopbackAddress();
    struct Write {
        std::string from; // the client's address
        std::string authorization;
        int status;
    };
    struct Case {
        const char* name;
        std::string keys;
        std::vector<Write> writes; // the first one succeeds and writes `first`
    } cases[] = {
        {"any", "\"history_writers\": \"any\"", {{"127.0.0.1", "", 200}, {"127.0.0.2", "", 200}}},
        {"local", "\"history_writers\": \"local\"", {{"127.0.0.1", "", 200}, {"127.0.0.2", "", 200}}},
        {"token",
         "\"access_token_sha256\": [\"" + digest + "\"], \"history_writers\": \"token\"",
         {{"127.0.0.1", "Bearer " + kToken, 200},
          {"127.0.0.1", "", 401},
          {"127.0.0.1", "Bearer wrong", 401},
          {"127.0.0.2", "Basic " + base64("x:" + kToken), 200}}},
    };
    if (own) {
        // Index 1 is the "local" case, so a change in the order of the table must be followed
        // here.
        cases[1].writes.push_back({*own, "", 200}); // the machine's own address is local too
    }
    for (auto& c : cases) {
        e2e::WorkDir dir;
        dir.writeConfig(configWith(dir, c.keys));
        e2e::Process p;
        ASSERT_TRUE(e2e::startServing(p, dir)) << c.name << ": " << p.out() << p.err();
        // The first write is one that succeeds, so its authorization also serves for reading the
        // history and for putting the first body back. In the token case reads need it too.
        const std::string read = c.writes.front().authorization;
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            const Write& w = c.writes[i];
            // Later writes carry the second body, so that a change they make is visible.
            const std::string body = i == 0 ? first : second;
            // w.from is the address connected to; exchangeAt() binds no source address, so the
            // system picks the client's.
            const auto reply = exchangeAt(w.from, dir.port, postHistory(body, w.authorization));
            ASSERT_TRUE(reply.has_value()) << c.name << " from " << w.from;
            EXPECT_EQ(e2e::parse(*reply).status, w.status) << c.name << " from " << w.from << "\n" << *reply;
            const std::string now = e2e::parse(e2e::exchange(dir.port, getWith("/history", read))).body;
            if (w.status == 200) {
                EXPECT_NE(now.find(i == 0 ? "03:04:05" : "08:09:10"), std::string::npos) << c.name << ": " << now;
            } else {
                // After a refused write both sides are checked: the old entry is present and the
                // new one is absent.
                EXPECT_NE(now.find("03:04:05"), std::string::npos) << c.name << ": a refused write changed " << now;
                EXPECT_EQ(now.find("08:09:10"), std::string::npos) << c.name << ": " << now;
            }
            // In the token case two refusals follow the first save, then the Basic write succeeds
            // and is undone here. Without this a refusal listed after an accepted write would find
            // the second body and fail.
            if (w.status == 200 && i > 0) {
                // Back to the first history, for the next refused write to be checked against.
                ASSERT_EQ(e2e::parse(e2e::exchange(dir.port, postHistory(first, read))).status, 200);
            }
        }
    }
}

TEST(Access, NewTokenPrintsATokenAndItsDigest) {
    e2e::WorkDir dir;
    e2e::Process p;
    e2e::StartOptions options;
    // The command runs in a directory where this test has written no config; the config comes
    // later, once the digest is known.
    options.arguments = {"--new-token"};
    e2e::start(p, dir, options);
    const auto status = p.wait(e2e::startLimit());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.err();
    std::string out = p.out();
    // Carriage returns are dropped so that the pattern can use plain line feeds.
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    std::smatch m;
    // regex_match() needs the whole output to fit, so an extra line fails. The token's alphabet
    // and length are those of 32 bytes in unpadded base64url: ten groups of three bytes give 40
    // characters and the last two bytes give 3. The 64 hex digits are a SHA-256 digest.
    ASSERT_TRUE(
        std::regex_match(out, m,
                         std::regex("token:  ([A-Za-z0-9_-]{43})\n"
                                    "sha256: ([0-9a-f]{64})\n"
                                    "The token goes to the clients \\(\"Authorization: Bearer <token>\", or the "
                                    "password of Basic authentication with any user name\\); keep it secret\\.\n"
                                    "The sha256 digest goes into the \"access_token_sha256\" list of "
                                    "json/config\\.json\\.\n")))
        << out;
    // The matches point into `out`, which must stay unchanged until they are copied here.
    const std::string token = m[1];
    const std::string digest = m[2];
    // The digest is worked out again from the printed token, so the two lines must belong
    // together.
    EXPECT_EQ(digestOf(token), digest);
    EXPECT_FALSE(dir.readFile("powershell-args.txt").has_value()) << "it started the tray script";

    // A second call makes another token.
    e2e::Process again;
    e2e::start(again, dir, options);
    ASSERT_TRUE(again.wait(e2e::startLimit()).has_value());
    EXPECT_EQ(again.out().find(token), std::string::npos);

    // The pair works: the digest in the config, the token from the client.
    dir.writeConfig(configWith(dir, "\"access_token_sha256\": [\"" + digest + "\"]"));
    e2e::Process service;
    ASSERT_TRUE(e2e::startServing(service, dir)) << service.out() << service.err();
    EXPECT_EQ(e2e::parse(e2e::exchange(dir.port, getWith("/version", "Bearer " + token))).status, 200);
    // The same request without the token is refused, which shows that the token earned the 200
    // above.
    EXPECT_EQ(e2e::parse(e2e::exchange(dir.port, getWith("/version", ""))).status, 401);
}

// Arguments that can't be used end the program with status 2, not the 1 of a bad config, and the
// message goes to standard error while standard output stays empty. Known commands given too many
// arguments are refused as well.
TEST(Access, AnyOtherArgumentIsRefused) {
    struct Case {
        // Needs at least one entry, as front() names the case in the failure messages.
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {{"--help"},
         "hostpulse: unknown argument \"--help\"; the arguments are --new-token, --configure KEY=VALUE..., "
         "--remove-data and --stop-service [NAME]\n"},
        {{"serve"},
         "hostpulse: unknown argument \"serve\"; the arguments are --new-token, --configure KEY=VALUE..., "
         "--remove-data and --stop-service [NAME]\n"},
        {{"--new-token", "x"}, "hostpulse: --new-token takes no further arguments\n"},
        {{"--stop-service", "hostpulse", "x"},
         "hostpulse: --stop-service takes one further argument at most, the service's name\n"},
    };
    for (const auto& c : cases) {
        e2e::WorkDir dir;
        e2e::Process p;
        e2e::StartOptions options;
        options.arguments = c.arguments;
        e2e::start(p, dir, options);
        const auto status = p.wait(e2e::startLimit());
        ASSERT_TRUE(status.has_value()) << c.arguments.front();
        EXPECT_EQ(*status, 2) << c.arguments.front();
        std::string err = p.err();
        err.erase(std::remove(err.begin(), err.end(), '\r'), err.end());
        EXPECT_EQ(err, c.line);
        EXPECT_EQ(p.out(), "");
        EXPECT_FALSE(dir.readFile("powershell-args.txt").has_value()) << c.arguments.front();
    }
}

namespace {

// The value of `up` for each scrape job, as Prometheus answers it now.
std::map<std::string, int> upByJob(int prometheusPort) {
    std::map<std::string, int> up;
    const e2e::Response r = e2e::parse(e2e::exchange(
        prometheusPort, "GET /api/v1/query?query=up HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 10s));
    // Gives an empty map when the query doesn't succeed, so a caller can simply ask again later.
    if (r.status != 200) return up;
    // The raw string has its own delimiter because the pattern contains a parenthesis followed by
    // a quote, which would end a plain one. It expects job to be the last label:
    // "job":"basic"},"value":[12.5,"1"] sets "basic" to 1. Job names must be small letters.
    const std::regex series(R"re("job":"([a-z]+)"\},"value":\[[0-9.e+]+,"([01])"\])re");
    for (auto it = std::sregex_iterator(r.body.begin(), r.body.end(), series); it != std::sregex_iterator(); ++it) {
        up[(*it)[1]] = std::stoi((*it)[2]);
    }
    return up;
}

} // namespace

// Three jobs scrape the same service: with a bearer token, with Basic authentication and with no
// token. The config of the service holds the digest, and the token itself is given to Prometheus.
TEST(Access, ARealPrometheusScrapesWithTheToken) {
    e2e::WorkDir dir;
    dir.writeConfig(configWith(dir, "\"access_token_sha256\": [\"" + digestOf(kToken) + "\"]"));
    e2e::Process service;
    ASSERT_TRUE(e2e::startServing(service, dir)) << service.out() << service.err();

    const int promPort = e2e::freePort();
    const e2e::fs::path promDir = dir.root / "prometheus";
    e2e::fs::create_directories(promDir / "data");
    // Shared by the three jobs. The indentation matters, as YAML uses it to place the list under
    // static_configs.
    const std::string target = "      - targets: ['127.0.0.1:" + std::to_string(dir.port) + "']\n";
    // The two ways of docs/security.md, and a job without the token that must fail.
    std::ofstream(promDir / "prometheus.yml") << "global:\n"
                                                 "  scrape_interval: 1s\n"
                                                 "scrape_configs:\n"
                                                 "  - job_name: bearer\n"
                                                 "    authorization:\n"
                                                 "      credentials: '"
                                              << kToken
                                              << "'\n"
                                                 "    static_configs:\n"
                                              << target
                                              << "  - job_name: basic\n"
                                                 "    basic_auth:\n"
                                                 "      username: prometheus\n"
                                                 "      password: '"
                                              << kToken
                                              << "'\n"
                                                 "    static_configs:\n"
                                              << target
                                              << "  - job_name: without\n"
                                                 "    static_configs:\n"
                                              << target;
    e2e::Process prometheus;
    // The temporary stream that wrote prometheus.yml ended with its statement, so the file is
    // flushed and closed before this program reads it.
    e2e::startProgram(prometheus,
                      {"prometheus", "--config.file=" + (promDir / "prometheus.yml").string(),
                       "--storage.tsdb.path=" + (promDir / "data").string(),
                       "--web.listen-address=127.0.0.1:" + std::to_string(promPort)},
                      promDir, "prometheus");

    std::map<std::string, int> up;
    for (auto deadline = std::chrono::steady_clock::now() + 90s;
         !(up.size() == 3 && up["bearer"] == 1 && up["basic"] == 1) && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(500ms);
        up = upByJob(promPort);
    }
    // Must come before the lookups below: a job missing from the map would read as 0, and the
    // "without" check would then pass with no scrape made.
    ASSERT_EQ(up.size(), 3u) << prometheus.err().substr(0, 4000);
    EXPECT_EQ(up["bearer"], 1);
    EXPECT_EQ(up["basic"], 1);
    // A 401 makes the scrape fail, which Prometheus records as 0.
    EXPECT_EQ(up["without"], 0);
    prometheus.kill();
    // By now real scrapes have carried the token in both forms, and neither may leave it in the
    // service's log.
    EXPECT_EQ(service.err().find(kToken), std::string::npos);
}
