// Access tokens and history writers at the HTTP layer: the credentials a
// request presents, the digest comparison, and the gate and the writers'
// check on the wire.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <asio/ip/address.hpp>

#include "http/access/tokens.hpp"
#include "http/access/writers.hpp"
#include "http/routes.hpp"
#include "os/local_addresses.hpp"
#include "support/http_test_server.hpp"

using namespace hostpulse::http;
using namespace hostpulse::http::access;
using testsupport::maskDate;

namespace {

// Holds '-' and '_', which the standard base64 alphabet lacks, so the case that sends it unencoded
// after Basic isn't valid base64 and must be refused.
const std::string kToken = "s3cret-token_value";

TokenDigest digestOf(const std::string& token) {
    auto digest = hostpulse::os::sha256(token);
    EXPECT_TRUE(digest);
    return digest.value();
}

// Three bytes become a 24-bit number that is cut into four 6-bit indexes, high bits first: "u:a"
// is 0x753A61, the indexes are 29, 19, 41 and 33, and the output is "dTph".
std::string base64(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The cast to unsigned char comes first: where char is signed, a byte of 0x80 or more would
    // otherwise widen to a number with its high bits set and spoil the neighbouring indexes.
    const auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
    }
    // One byte left fills two characters, the second with four zero bits at its end, and two '='
    // complete the group: "b" is 0x62 and becomes "Yg==".
    if (bytes.size() - i == 1) {
        const unsigned v = at(i) << 16;
        out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (bytes.size() - i == 2) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
        out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// add() keeps repeated fields apart, which the case with two Authorization fields needs; an empty
// list makes a request with no such field at all.
Request withAuthorization(const std::vector<std::string>& fields) {
    Request r;
    for (const auto& f : fields) r.header.add("Authorization", f);
    return r;
}

} // namespace

TEST(AccessTokens, DigestsInHex) {
    const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    std::string upper = lower;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto parsed = parseDigestHex(lower);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(digestHex(*parsed), lower);
    EXPECT_EQ(parseDigestHex(upper), parsed);
    EXPECT_EQ(parseDigestHex("BA7816bf8f01CFEA414140de5dae2223b00361a396177a9cb410ff61f20015AD"), parsed);
    // Anything but exactly 64 hex digits is refused. The strings that start with "g" or "0x" or
    // end in a blank are still 64 characters long, so it's the digit check that must catch them,
    // while 63, 65 and 0 characters fail on length.
    for (const std::string& bad : {lower.substr(1), lower + "0", "g" + lower.substr(1), std::string(),
                                   lower.substr(0, 63) + " ", "0x" + lower.substr(2)}) {
        EXPECT_FALSE(parseDigestHex(bad)) << bad;
    }
}

// Maps the Authorization fields of a request to the token found there, with nullopt for no usable
// credential. With Basic the user is ignored and the password starts just after the first colon,
// so "u:a:b" presents "a:b". A repeated field presents nothing, even when both copies hold the
// same token, and an empty token counts as none.
TEST(AccessTokens, TheTokenARequestPresents) {
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        std::optional<std::string> token;
    } cases[] = {
        {"bearer", {"Bearer " + kToken}, kToken},
        {"bearer, scheme in any case", {"bEARER " + kToken}, kToken},
        {"basic, any user", {"Basic " + base64("anyone:" + kToken)}, kToken},
        {"basic, empty user", {"Basic " + base64(":" + kToken)}, kToken},
        {"basic, colon in the password", {"Basic " + base64("u:a:b")}, "a:b"},
        {"basic, scheme in any case", {"basic " + base64("u:" + kToken)}, kToken},
        {"none", {}, std::nullopt},
        {"two fields", {"Bearer " + kToken, "Bearer " + kToken}, std::nullopt},
        {"unknown scheme", {"Digest " + kToken}, std::nullopt},
        {"scheme alone", {"Bearer"}, std::nullopt},
        {"scheme without a blank", {"Bearer" + kToken}, std::nullopt},
        {"bearer, empty", {"Bearer  "}, std::nullopt},
        {"basic, empty password", {"Basic " + base64("user:")}, std::nullopt},
        {"basic, no colon", {"Basic " + base64(kToken)}, std::nullopt},
        {"basic, bad base64", {"Basic " + base64("u:" + kToken) + "*"}, std::nullopt},
        {"basic, base64 without its padding", {"Basic " + base64("u:ab").substr(0, 6)}, std::nullopt},
        {"basic, base64 with stray bits", {"Basic dTphYv=="}, std::nullopt},
        {"basic, token as is", {"Basic " + kToken}, std::nullopt},
        {"bare token", {kToken}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(presentedToken(withAuthorization(c.fields)), c.token) << c.name;
}

TEST(AccessTokens, DigestComparisonLooksAtEveryKnownDigest) {
    const TokenDigest right = digestOf(kToken);
    TokenDigest lastByte = right;
    // A single flipped bit in the last byte: a comparison that stopped one byte early would take
    // this digest for the right one.
    lastByte.back() ^= 1;
    TokenDigest firstByte = right;
    firstByte.front() ^= 0x80;
    const TokenDigest other = digestOf("another");
    struct Case {
        const char* name;
        std::vector<TokenDigest> known;
        bool matches;
    } cases[] = {
        {"alone", {right}, true},
        {"first of several", {right, other, lastByte}, true},
        {"last of several", {other, lastByte, right}, true},
        {"differs in the last byte", {lastByte}, false},
        {"differs in the first byte", {firstByte}, false},
        {"none of several", {other, lastByte, firstByte}, false},
        {"none known", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(digestIsOneOf(right, c.known), c.matches) << c.name;
}

// A length of 43 is what 32 bytes make in base64 without padding: 256 bits over 6 is 42.7, rounded
// up.
TEST(AccessTokens, NewTokensAreRandomBase64url) {
    auto a = makeToken();
    auto b = makeToken();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a.value().size(), 43u);
    EXPECT_NE(a.value(), b.value());
    EXPECT_EQ(a.value().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << a.value();
}

// Covers the setting's spelling, which must match exactly and in lower case, and then which remote
// addresses count as this machine. An address that can't be read, such as "unknown" or an empty
// one, is not local.
TEST(HistoryWriters, WhoIsLocal) {
    EXPECT_EQ(parseWriters("any"), Writers::Any);
    EXPECT_EQ(parseWriters("local"), Writers::Local);
    EXPECT_EQ(parseWriters("token"), Writers::Token);
    for (const char* bad : {"", "Any", "LOCAL", "tokens", "none"}) EXPECT_FALSE(parseWriters(bad)) << bad;

    struct Case {
        std::string remote;
        bool local;
    } cases[] = {
        {"127.0.0.1:50000", true},      {"127.0.0.2:50000", true},  // all of 127/8 is this machine
        {"[::1]:50000", true},          {"192.0.2.7:50000", false}, // documentation range, never assigned
        {"[2001:db8::7]:50000", false}, {"unknown", false},         {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLocalClient(c.remote), c.local) << c.remote;

    // Each of the machine's own addresses counts as local.
    auto own = hostpulse::os::listLocalAddresses();
    ASSERT_TRUE(own) << own.message();
    bool sawLoopback = false;
    for (const auto& a : own.value()) {
        sawLoopback = sawLoopback || a.is_loopback();
        // IPv6 needs the brackets so that the port's colon stands apart from the address's own:
        // ::1 becomes [::1]:1.
        const std::string host = a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
        EXPECT_TRUE(isLocalClient(host + ":1")) << host;
    }
    EXPECT_TRUE(sawLoopback) << "the loopback interface is missing from the list";
}

namespace {

// The text is captured by value because the handler runs long after writes() has returned. It
// lives in the lambda, not in the coroutine, so the stored handler has to outlast the requests it
// serves.
Handler writes(std::string text) {
    return [text](ResponseWriter& w, Request&) -> asio::awaitable<void> {
        w.header().set("Content-Type", "text/plain; charset=utf-8");
        (void)co_await w.write(text);
    };
}

// A table like the service's behind the token gate, plus a save route whose
// client address a test header stands in for, behind the writers' check.
class GateTest : public ::testing::Test {
protected:
    // One table and one server serve the whole suite. Routes and gate are in place before the
    // server is built on the table, so a request can't meet a half-filled one.
    static void SetUpTestSuite() {
        table_ = new RouteTable();
        RouteTable& t = *table_;
        (void)registerRoute(t, "/", writes("static"));
        (void)registerRoute(t, "/system_info", writes("sysinfo"));
        (void)registerRoute(t, "/history", writes("history"));
        (void)registerRoute(t, "/metrics", writes("metrics"));
        // The counter goes up only when the writers' check lets the request through to this inner
        // handler, so tests can tell a refused save from a served one.
        Handler save = onlyFor(Writers::Local, [](ResponseWriter& w, Request&) -> asio::awaitable<void> {
            ++saves_;
            co_await w.write("");
        });
        (void)registerRoute(t, "/save_historical_data", [save](ResponseWriter& w, Request& r) -> asio::awaitable<void> {
            // Test clients connect over loopback, so the address is replaced here, before save()
            // runs its check on it.
            if (r.header.has("X-Test-Peer")) r.remoteAddr = r.header.get("X-Test-Peer");
            co_await save(w, r);
        });
        // Two digests are accepted, and kToken's is the second, so a gate that looked at just the
        // first would fail these tests.
        t.gate = tokenGate({digestOf("other-token"), digestOf(kToken)});
        server_ = new testsupport::TestServer(t);
    }
    static void TearDownTestSuite() {
        // The server goes first, since it was built on the table.
        delete server_;
        delete table_;
    }
    static std::string exchange(const std::string& request) {
        return maskDate(testsupport::exchange(server_->port(), request));
    }
    // The code sits after the nine characters of "HTTP/1.1 ". A reply too short to hold one, such
    // as an empty one, yields 0, which equals no expected status.
    static int statusOf(const std::string& reply) { return reply.size() > 12 ? std::stoi(reply.substr(9, 3)) : 0; }

    static RouteTable* table_;
    static testsupport::TestServer* server_;
    static std::atomic<int> saves_;
};
RouteTable* GateTest::table_ = nullptr;
testsupport::TestServer* GateTest::server_ = nullptr;
std::atomic<int> GateTest::saves_{0};

// Content-Length is 17: the 16 characters of "401 Unauthorized" and the newline. Connection: close
// is there because the requests compared with this ask for it.
const std::string kUnauthorized = "HTTP/1.1 401 Unauthorized\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                  "Www-Authenticate: Basic realm=\"hostpulse\"\r\nX-Content-Type-Options: nosniff\r\n"
                                  "Date: <date>\r\nContent-Length: 17\r\nConnection: close\r\n\r\n401 Unauthorized\n";

} // namespace

// The gate passes a request on without changing the outcome: the path with ".." still gets its
// 301. The last credential uses the other accepted token.
TEST_F(GateTest, TheRightTokenPassesOnEveryKindOfRoute) {
    struct Route {
        std::string request; // method and target
        int status;
    } routes[] = {
        {"GET /index.html", 200},   {"GET /system_info", 200},  {"GET /history", 200}, {"GET /metrics", 200},
        {"GET /a/../history", 301}, {"HEAD /system_info", 200}, {"OPTIONS *", 200},
    };
    const std::string credentials[] = {"Bearer " + kToken, "Basic " + base64("prometheus:" + kToken),
                                       "Basic " + base64(":" + kToken), "Bearer other-token"};
    for (const auto& route : routes) {
        for (const auto& c : credentials) {
            const std::string reply = exchange(route.request + " HTTP/1.1\r\nHost: a\r\nAuthorization: " + c +
                                               "\r\nConnection: close\r\n\r\n");
            EXPECT_EQ(statusOf(reply), route.status) << route.request << " with " << c << "\n" << reply;
            EXPECT_EQ(reply.find("Www-Authenticate"), std::string::npos) << route.request;
        }
    }
}

// Comparing whole replies shows that the refusal is the same for served, redirected and unknown
// paths, so it gives no hint of which exist.
TEST_F(GateTest, AnyOtherRequestGets401WithTheChallengeAndNothingElse) {
    const std::string authorizations[] = {
        "",                                                                                 // missing
        "Authorization: Bearer wrong\r\n",                                                  // wrong
        "Authorization: Bearer \r\n",                                                       // empty
        "Authorization: Basic " + base64("u:") + "\r\n",                                    // empty password
        "Authorization: Bearer " + kToken.substr(0, kToken.size() - 1) + "f\r\n",           // last byte differs
        "Authorization: Bearer " + kToken + "x\r\n",                                        // one byte longer
        "Authorization: Basic " + base64(kToken) + "\r\n",                                  // no colon
        "Authorization: Basic %%%" + base64("u:" + kToken) + "\r\n",                        // bad base64
        "Authorization: Basic " + base64("u:" + kToken).substr(1) + "\r\n",                 // cut base64
        "Authorization: Token " + kToken + "\r\n",                                          // unknown scheme
        "Authorization: Bearer " + kToken + "\r\nAuthorization: Bearer " + kToken + "\r\n", // two fields
    };
    for (const std::string target : {"/index.html", "/system_info", "/metrics", "/a/../history", "/no/such"}) {
        for (const auto& a : authorizations) {
            EXPECT_EQ(exchange("GET " + target + " HTTP/1.1\r\nHost: a\r\n" + a + "Connection: close\r\n\r\n"),
                      kUnauthorized)
                << target << " with " << a;
        }
    }
    // OPTIONS * and HEAD are requests too; HEAD gets the head alone.
    EXPECT_EQ(exchange("OPTIONS * HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"), kUnauthorized);
    EXPECT_EQ(exchange("HEAD /system_info HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"),
              kUnauthorized.substr(0, kUnauthorized.size() - 17));
}

TEST_F(GateTest, A401KeepsTheConnectionForTheNextTry) {
    // Browsers retry on the same connection once their user has typed the token.
    testsupport::RawClient client(server_->port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("GET /history HTTP/1.1\r\nHost: a\r\n\r\n"));
    // The first reply is read to its end before the second request goes out, so that the second
    // read starts at the new status line.
    const std::string refused = client.readResponse();
    EXPECT_EQ(statusOf(refused), 401) << refused;
    ASSERT_TRUE(client.send("GET /history HTTP/1.1\r\nHost: a\r\nAuthorization: Bearer " + kToken + "\r\n\r\n"));
    const std::string served = client.readResponse();
    EXPECT_EQ(statusOf(served), 200) << served;
    EXPECT_NE(served.find("\r\n\r\nhistory"), std::string::npos) << served;
}

// Writing needs both checks: the gate wants a token first and answers 401, then the writers' check
// wants a local address and answers 403.
TEST_F(GateTest, OnlyLocalClientsWriteTheHistory) {
    const std::string auth = "Authorization: Bearer " + kToken + "\r\n";
    struct Case {
        std::string peer; // "" = the real one, 127.0.0.1
        int status;
    } cases[] = {{"", 200}, {"[::1]:4000", 200}, {"192.0.2.7:4000", 403}, {"[2001:db8::1]:4000", 403}};
    for (const auto& c : cases) {
        const int before = saves_;
        const std::string peer = c.peer.empty() ? "" : "X-Test-Peer: " + c.peer + "\r\n";
        const std::string reply = exchange("POST /save_historical_data HTTP/1.1\r\nHost: a\r\n" + auth + peer +
                                           "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
        EXPECT_EQ(statusOf(reply), c.status) << c.peer << "\n" << reply;
        // A 403 must also mean that the handler didn't run, not just that the status says so.
        EXPECT_EQ(saves_ - before, c.status == 200 ? 1 : 0) << c.peer;
        if (c.status == 403) {
            EXPECT_NE(reply.find("\r\n\r\n403 Forbidden\n"), std::string::npos) << reply;
        }
    }
    // Reading stays open to them.
    EXPECT_EQ(statusOf(exchange("GET /history HTTP/1.1\r\nHost: a\r\n" + auth +
                                "X-Test-Peer: 192.0.2.7:4000\r\nConnection: close\r\n\r\n")),
              200);
    // Without the token the gate answers first, and nothing is written.
    const int before = saves_;
    // This comes from loopback, which the writers' check would accept, so the 401 is the gate's
    // doing.
    EXPECT_EQ(
        exchange("POST /save_historical_data HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"),
        kUnauthorized);
    EXPECT_EQ(saves_, before);
}
