/*
 * Sends raw HTTP requests to a test server and compares the replies byte for byte, along with the
 * JSON file and the store behind them. The handlers, the sampler and the tests share one store,
 * and code here that touches it directly holds historicalDataLock. A post replaces the list and
 * saves it, /history loads the file onto the store and answers the whole list, and /history/since
 * answers only what lies past a client's generation and position. The later HistorySince tests
 * build on the same fixture and add helpers for that last route.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "base/json/json.hpp"
#include "history/history_routes.hpp"
#include "history/sampler.hpp"
#include "history_fixture.hpp"
#include "http/routes.hpp"
#include "support/http_test_server.hpp"

using namespace hostpulse;
using namespace hostpulse::history;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Relative to the temporary directory. The fixture sets no path on its store, so this has to match
// the store's default.
const char* kFile = "json/historical_data.json";

// The body of a raw response, chunked or not.
std::string bodyOf(const std::string& reply) {
    const std::size_t headEnd = reply.find("\r\n\r\n");
    if (headEnd == std::string::npos) return {};
    std::size_t at = headEnd + 4;
    // Only the head is searched, so the same words inside a body cannot switch on chunk decoding.
    if (reply.substr(0, headEnd).find("Transfer-Encoding: chunked") == std::string::npos) return reply.substr(at);
    std::string decoded;
    for (;;) {
        const std::size_t lineEnd = reply.find("\r\n", at);
        // The marker makes a reply that ends too early fail the comparison instead of passing as a
        // shorter body.
        if (lineEnd == std::string::npos) return decoded + "<cut short>";
        // Chunk sizes are hexadecimal: a size line of 10 announces 16 bytes.
        const std::size_t size = std::stoul(reply.substr(at, lineEnd - at), nullptr, 16);
        if (size == 0) return decoded;
        decoded += reply.substr(lineEnd + 2, size);
        // Steps over the size line's CRLF, the data and the CRLF after the data. With "5\r\n" at
        // offset 0, lineEnd is 1, the data starts at 3 and the next size line is at 10.
        at = lineEnd + 2 + size + 2;
    }
}

class HistoryRoutes : public historytest::InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        // The routes go into the table before the server is built from it. A failed ASSERT leaves
        // SetUp at once, so server_ can still be null in TearDown, where reset() accepts that.
        ASSERT_TRUE(http::registerRoute(table_, "/save_historical_data", saveHistoricalData(store_, lane_)).isOk());
        ASSERT_TRUE(http::registerRoute(table_, "/history", serveHistoricalData(store_, lane_)).isOk());
        ASSERT_TRUE(http::registerRoute(table_, "/history/since", serveHistorySince(store_, lane_)).isOk());
        server_ = std::make_unique<testsupport::TestServer>(table_, 4);
    }
    void TearDown() override {
        // The server stops first, while the store, the lane and the working directory its handlers
        // use still exist.
        server_.reset();
        InTempDir::TearDown();
    }

    std::string request(const std::string& method, const std::string& target, const std::string& body = "",
                        bool withLength = true) {
        std::string raw = method + " " + target + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n";
        if (withLength) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        raw += "\r\n" + body;
        // The Date header changes with the clock, so it is masked to the <date> that the expected
        // replies contain.
        return testsupport::maskDate(testsupport::exchange(server_->port(), raw));
    }
    std::string post(const std::string& body) { return request("POST", "/save_historical_data", body); }
    std::string history() { return request("GET", "/history"); }

    static std::string okEmpty() {
        return "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    static std::string error(int status, const std::string& reason, const std::string& text) {
        // Content-Length counts the newline after the text: "Failed to decode JSON" has 21
        // characters, so the header says 22.
        return "HTTP/1.1 " + std::to_string(status) + " " + reason +
               "\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\nDate: <date>\r\n"
               "Content-Length: " +
               std::to_string(text.size() + 1) + "\r\nConnection: close\r\n\r\n" + text + "\n";
    }
    // The /history answer for a document that fits the 2,048-byte body buffer.
    static std::string answer(const std::string& document) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nDate: <date>\r\nContent-Length: " +
               std::to_string(document.size()) + "\r\nConnection: close\r\n\r\n" + document;
    }

    // Members are destroyed from the last to the first: the server goes before the route table,
    // and the lane's thread ends before the store it works on.
    HistoryStore store_;
    // With a single thread, work handed to the lane runs one piece at a time.
    asio::thread_pool lane_{1};
    http::RouteTable table_;
    std::unique_ptr<testsupport::TestServer> server_;
};

} // namespace

TEST_F(HistoryRoutes, BeforeAnySaveHistoryAnswers500) {
    // The fixture creates json/ but no file in it, so there is nothing to load.
    EXPECT_EQ(history(), error(500, "Internal Server Error", "Failed to load historical data from file"));
}

// The cases run on one store in order, which also shows that a posted list inherits nothing from
// the previous one: "key in capitals" follows an entry with cpu_history 3 and still answers 0.
TEST_F(HistoryRoutes, ReplacementsAndWhatHistoryAnswersAfterThem) {
    struct Case {
        const char* name;
        std::string body;
        std::string answered; // the /history document afterwards
    } cases[] = {
        {"entries, 25.0 answered as 25",
         "{\"historical_data\":[{\"timestamp\":\"03/04/2024 21:05:03\",\"cpu_history\":25.0,\"memory_history\":40.5}]}",
         "{\"historical_data\":[{\"timestamp\":\"03/04/2024 "
         "21:05:03\",\"cpu_history\":25,\"memory_history\":40.5}]}\n"},
        {"empty object", "{}", "{\"historical_data\":null}\n"},
        {"null", "null", "{\"historical_data\":null}\n"},
        {"null list", "{\"historical_data\":null}", "{\"historical_data\":null}\n"},
        {"empty array", "{\"historical_data\":[]}", "{\"historical_data\":[]}\n"},
        {"a missing member is empty", "{\"historical_data\":[{\"cpu_history\":3}]}",
         "{\"historical_data\":[{\"timestamp\":\"\",\"cpu_history\":3,\"memory_history\":0}]}\n"},
        {"key in capitals", "{\"HISTORICAL_DATA\":[{\"Timestamp\":\"t\"}]}",
         "{\"historical_data\":[{\"timestamp\":\"t\",\"cpu_history\":0,\"memory_history\":0}]}\n"},
        {"bytes after the document are ignored", "{\"historical_data\":[]} trailing {garbage",
         "{\"historical_data\":[]}\n"},
        {"text that must be escaped", "{\"historical_data\":[{\"timestamp\":\"<script>\\u2028\"}]}",
         "{\"historical_data\":[{\"timestamp\":\"\\u003cscript\\u003e\\u2028\",\"cpu_history\":0,\"memory_history\":0}]"
         "}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(post(c.body), okEmpty());
        // The file holds the document as the server writes it, not the posted bytes, so it is
        // compared with the same text as the answer. It is read before the GET, so the post alone
        // must have produced it.
        EXPECT_EQ(readFile(kFile), c.answered);
        EXPECT_EQ(history(), answer(c.answered));
    }
}

TEST_F(HistoryRoutes, BadBodiesGet400AndChangeNothing) {
    // Spelled exactly as the server writes it, final newline included, so one string serves as the
    // posted body, the file content and the answer.
    const std::string kept =
        "{\"historical_data\":[{\"timestamp\":\"kept\",\"cpu_history\":1,\"memory_history\":2}]}\n";
    ASSERT_EQ(post(kept), okEmpty());
    // Whole raw requests, because request() would compute a matching length. "cut short" announces
    // 30 bytes and sends 20. In the last case the second entry is valid, and still nothing of the
    // body may be applied.
    struct Case {
        const char* name;
        std::string raw;
    } cases[] = {
        {"empty body",
         "POST /save_historical_data HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"GET without a body", "GET /save_historical_data HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"},
        {"malformed",
         "POST /save_historical_data HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nConnection: close\r\n\r\n{\"a\":"},
        {"cut short by the client", "POST /save_historical_data HTTP/1.1\r\nHost: a\r\nContent-Length: "
                                    "30\r\nConnection: close\r\n\r\n{\"historical_data\":["},
        {"a string cpu_history",
         "POST /save_historical_data HTTP/1.1\r\nHost: a\r\nContent-Length: 78\r\nConnection: close\r\n\r\n"
         "{\"historical_data\":[{\"cpu_history\":\"1\"},{\"timestamp\":\"x\",\"memory_history\":5}]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The client that cuts its body short must close its side for the server to see the end.
        std::string reply;
        // The special handling is picked by the case's name, so this text has to stay equal to the
        // one in the table.
        if (std::string(c.name) == "cut short by the client") {
            testsupport::RawClient client(server_->port());
            ASSERT_TRUE(client.send(c.raw));
            client.shutdownWrite();
            reply = testsupport::maskDate(client.readUntilClose());
        } else {
            reply = testsupport::maskDate(testsupport::exchange(server_->port(), c.raw));
        }
        EXPECT_EQ(reply, error(400, "Bad Request", "Failed to decode JSON"));
        // The file is checked as well as the answer: a rejected body must not have reached the
        // disk.
        EXPECT_EQ(readFile(kFile), kept);
        EXPECT_EQ(history(), answer(kept));
    }
}

TEST_F(HistoryRoutes, AChunkedBodyIsReadWhole) {
    // The chunks carry 5, 16 (hex 10) and 1 bytes and split the key in the middle. Joined, they
    // form the 22 bytes of {"historical_data":[]}.
    const std::string raw =
        "POST /save_historical_data HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
        "5\r\n{\"his\r\n10\r\ntorical_data\":[]\r\n1\r\n}\r\n0\r\n\r\n";
    EXPECT_EQ(testsupport::maskDate(testsupport::exchange(server_->port(), raw)), okEmpty());
    EXPECT_EQ(readFile(kFile), "{\"historical_data\":[]}\n");
}

TEST_F(HistoryRoutes, ASaveThatFailsKeepsTheNewListInTheStore) {
    // Without the directory the file cannot be created, so decoding succeeds and only the save
    // fails.
    fs::remove_all("json");
    EXPECT_EQ(post("{\"historical_data\":[{\"timestamp\":\"new\"}]}"),
              error(500, "Internal Server Error", "Failed to save historical data to file"));
    std::lock_guard hold(store_.historicalDataLock);
    // ASSERT stops the test before the next line would dereference an empty optional.
    ASSERT_TRUE(historyData(store_).Entries.has_value());
    EXPECT_EQ((*historyData(store_).Entries)[0].Timestamp, "new");
}

TEST_F(HistoryRoutes, HistoryShowsTheFileAsLoadedOntoTheStore) {
    ASSERT_EQ(post("{\"historical_data\":[{\"timestamp\":\"a\",\"cpu_history\":1,\"memory_history\":2},"
                   "{\"timestamp\":\"b\",\"cpu_history\":3,\"memory_history\":4}]}"),
              okEmpty());
    // Another program edits the file: one entry, without memory_history.
    writeFile(kFile, "{\"historical_data\":[{\"timestamp\":\"edited\",\"cpu_history\":9}]}");
    // The file replaces what it names: the list shrinks to one entry with cpu_history 9, while
    // memory_history 2 remains from the first entry already in the store.
    EXPECT_EQ(history(),
              answer("{\"historical_data\":[{\"timestamp\":\"edited\",\"cpu_history\":9,\"memory_history\":2}]}\n"));
    // A wrong kind in the file: 500, and what could be applied is in the store.
    writeFile(kFile, "{\"historical_data\":[{\"timestamp\":5,\"cpu_history\":7}]}");
    EXPECT_EQ(history(), error(500, "Internal Server Error", "Failed to load historical data from file"));
    std::lock_guard hold(store_.historicalDataLock);
    // The number 5 cannot become a timestamp, so "edited" stays, but cpu_history 7 was applied
    // although the load as a whole failed.
    EXPECT_EQ((*historyData(store_).Entries)[0].Timestamp, "edited");
    EXPECT_EQ((*historyData(store_).Entries)[0].CPUHistory, 7);
}

TEST_F(HistoryRoutes, ALongHistoryIsAnsweredChunkedAndWhole) {
    // An entry takes at least 53 characters, so 500 of them come to more than 26,000 bytes, far
    // beyond the 2,048-byte body buffer.
    std::string body = "{\"historical_data\":[";
    for (int i = 0; i < 500; ++i)
        body += std::string(i ? "," : "") + "{\"timestamp\":\"e" + std::to_string(i) +
                "\",\"cpu_history\":" + std::to_string(i) + ",\"memory_history\":1}";
    // The body is built in the form the server writes, newline included, so the answer can be
    // compared with it directly.
    body += "]}\n";
    ASSERT_EQ(post(body), okEmpty());
    testsupport::RawClient client(server_->port());
    // No Connection: close here, so the end of the reply has to be found from its chunks and not
    // from the connection closing.
    ASSERT_TRUE(client.send("GET /history HTTP/1.1\r\nHost: a\r\n\r\n"));
    const std::string reply = client.readResponse();
    EXPECT_NE(reply.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
    EXPECT_NE(reply.find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_EQ(bodyOf(reply), body);
}

TEST_F(HistoryRoutes, ConcurrentClientsAndTheSamplerSeeOneConsistentStateEachTime) {
    // The sampler at a 10 ms period, writers replacing the history with
    // documents whose entries all carry their writer's mark, readers checking
    // that every answer and every file they see is whole: it parses, and the
    // entries after the replaced ones are samples, never a mix of two writers.
    asio::io_context io;
    // Fixed readings and a fixed time give each sample the timestamp 01/02/2024 03:04:05, by which
    // the check below tells samples from posted entries.
    SampleSources sources{[] { return Result<double>::of(50); }, [] { return Result<double>::of(60); },
                          [] { return CivilTime{2024, 1, 2, 3, 4, 5}; }};
    asio::co_spawn(io, runSampler(store_, 10ms, sources, lane_), asio::detached);
    // io gets a thread of its own, since run() blocks while the sampler is active.
    std::thread samplerThread([&io] { io.run(); });

    // Atomic because the client threads all count into it. They count rather than assert, and the
    // total is checked once after the joins.
    std::atomic<int> failures{0};
    // Accepts one writer's entries followed by samples: w1, w1, sample passes, while w1, w2 and
    // sample, w1 both fail.
    auto consistent = [](const std::string& document) {
        HistoricalData data;
        if (!json::read(document, data).isOk()) return false;
        // A null list has no entries that could disagree.
        if (!data.Entries) return true;
        std::string mark;
        bool samples = false;
        for (const auto& e : *data.Entries) {
            if (e.Timestamp == "01/02/2024 03:04:05") {
                samples = true; // samples follow the replaced entries
                continue;
            }
            if (samples) return false;
            // An empty mark means that no posted entry has been seen yet; this works because the
            // writers' marks w0 to w2 are never empty.
            if (mark.empty()) mark = e.Timestamp;
            if (e.Timestamp != mark) return false;
        }
        return true;
    };
    std::vector<std::thread> clients;
    for (int w = 0; w < 3; ++w) {
        clients.emplace_back([&, w] {
            for (int i = 0; i < 15; ++i) {
                std::string body = "{\"historical_data\":[";
                // The lists have 1 to 5 entries, so successive posts differ in length, and
                // leftovers of a longer list would show behind a shorter one.
                for (int k = 0; k <= i % 5; ++k)
                    body += std::string(k ? "," : "") + "{\"timestamp\":\"w" + std::to_string(w) + "\"}";
                body += "]}";
                const std::string reply = post(body);
                if (reply.rfind("HTTP/1.1 200 OK\r\n", 0) != 0) ++failures;
            }
        });
    }
    for (int r = 0; r < 3; ++r) {
        clients.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                const std::string reply = history();
                if (reply.rfind("HTTP/1.1 200 OK\r\n", 0) == 0) {
                    // A reply cut short in the middle of a chunk gets the marker from bodyOf and
                    // is checked with it.
                    if (!consistent(bodyOf(reply))) ++failures;
                } else if (reply.find("Failed to load historical data from file") == std::string::npos) {
                    ++failures; // the only other answer: before anything was saved
                }
                // Under the lock, as every user of the file in the service reads it.
                std::lock_guard hold(store_.historicalDataLock);
                if (auto file = readFile(kFile); file && !consistent(*file)) ++failures;
            }
        });
    }
    // The clients finish their loops by themselves, whereas the sampler runs until io is stopped,
    // so they are joined first and face it throughout.
    for (auto& t : clients) t.join();
    io.stop();
    samplerThread.join();
    lane_.join(); // a cycle still on the lane hands its end to io, which must outlive it
    EXPECT_EQ(failures.load(), 0);
    // The last state: what the store holds is what the file holds.
    std::lock_guard hold(store_.historicalDataLock);
    // With the clients and the lane joined, no save is under way, so the file must equal what the
    // store would write now.
    EXPECT_EQ(readFile(kFile), json::write(historyData(store_)).value());
}

namespace {

// Uses the member order and spacing of the server's own output, so the same text fits a posted
// body and an expected answer.
std::string entry(const std::string& t, int cpu) {
    return "{\"timestamp\":\"" + t + "\",\"cpu_history\":" + std::to_string(cpu) + ",\"memory_history\":1}";
}

std::string generationOf(const std::string& reply) {
    const std::string key = "\"generation\":\"";
    const std::size_t at = reply.find(key);
    if (at == std::string::npos) return "<none>";
    return reply.substr(at + key.size(), reply.find('"', at + key.size()) - at - key.size());
}

// Builds an expected /history/since document. first is the position of the oldest entry still held
// and next the one after the newest, both counted from the start of the generation. reset tells
// the client to drop what it has and take these entries as the whole list.
std::string feed(const std::string& g, int first, int next, bool reset, const std::string& entries) {
    return "{\"generation\":\"" + g + "\",\"first\":" + std::to_string(first) + ",\"next\":" + std::to_string(next) +
           ",\"reset\":" + (reset ? "true" : "false") + ",\"historical_data\":[" + entries + "]}\n";
}

class HistorySince : public HistoryRoutes {
protected:
    std::string since(const std::string& query = "") {
        return request("GET", "/history/since" + (query.empty() ? "" : "?" + query));
    }
    std::string since(const std::string& g, int next) {
        return since("generation=" + g + "&next=" + std::to_string(next));
    }
    // Appends and saves under one hold of the lock, so that no request sees the store ahead of its
    // file. The lock is released on return, before the test sends its next request.
    void sample(const std::string& t, int cpu) {
        std::lock_guard hold(store_.historicalDataLock);
        appendHistoryEntry(store_, {t, static_cast<double>(cpu), 1});
        ASSERT_TRUE(saveHistoricalDataToFile(store_).isOk());
    }
};

} // namespace

TEST_F(HistorySince, NewSamplesOnlyAndNothingNewIsSmall) {
    ASSERT_EQ(post("{\"historical_data\":[" + entry("a", 1) + "," + entry("b", 2) + "]}"), okEmpty());
    const std::string full = since();
    const std::string g = generationOf(full);
    // A request without a position gets the full list marked as a reset, and with it the
    // generation to continue from.
    EXPECT_EQ(full, answer(feed(g, 0, 2, true, entry("a", 1) + "," + entry("b", 2))));
    sample("c", 3);
    // A client at next = 2 already has positions 0 and 1, so only c at position 2 is sent; at next
    // = 1 it gets b as well.
    EXPECT_EQ(since(g, 2), answer(feed(g, 0, 3, false, entry("c", 3))));
    EXPECT_EQ(since(g, 1), answer(feed(g, 0, 3, false, entry("b", 2) + "," + entry("c", 3))));
    const std::string nothing = since(g, 3);
    EXPECT_EQ(nothing, answer(feed(g, 0, 3, false, "")));
    EXPECT_LE(bodyOf(nothing).size(), 200u);
    // Beyond the end, another generation, no position at all, or a position
    // that does not parse: the whole history again.
    const std::string whole = entry("a", 1) + "," + entry("b", 2) + "," + entry("c", 3);
    for (const std::string& query :
         {"generation=" + g + "&next=4", std::string("generation=other&next=3"), std::string("next=3"),
          "generation=" + g, "generation=" + g + "&next=x3", "generation=" + g + "&next=-1",
          "generation=" + g + "&next=99999999999999999999999"}) {
        SCOPED_TRACE(query);
        // Three entries are held, so next=4 is one past the end, while next=3 with another
        // generation would be in range if the generation were ignored.
        EXPECT_EQ(since(query), answer(feed(g, 0, 3, true, whole)));
    }
    // /history is not changed by any of this.
    EXPECT_EQ(history(), answer("{\"historical_data\":[" + whole + "]}\n"));
}

TEST_F(HistorySince, ReplacementsAndClearingStartOver) {
    ASSERT_EQ(post("{\"historical_data\":[" + entry("a", 1) + "]}"), okEmpty());
    std::string g = generationOf(since());
    // Each case continues with the generation of the one before it, at position 1.
    struct Case {
        const char* name;
        std::string body;
        std::string entries;
    } cases[] = {
        {"another list of the same length", "{\"historical_data\":[" + entry("z", 9) + "]}", entry("z", 9)},
        {"the same list posted again", "{\"historical_data\":[" + entry("z", 9) + "]}", entry("z", 9)},
        {"cleared to an empty list", "{\"historical_data\":[]}", ""},
        {"cleared to null", "{\"historical_data\":null}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(post(c.body), okEmpty());
        // For a new list of one entry, position 1 is a valid end. Only the changed generation
        // reveals that the entries are different ones, even when an equal list is posted again.
        const std::string reply = since(g, 1);
        const std::string fresh = generationOf(reply);
        EXPECT_NE(fresh, g);
        const int n = c.entries.empty() ? 0 : 1;
        EXPECT_EQ(reply, answer(feed(fresh, 0, n, true, c.entries)));
        // Asking again with the new generation and position yields nothing and no reset, so a
        // client starts over once per replacement.
        EXPECT_EQ(since(fresh, n), answer(feed(fresh, 0, n, false, "")));
        g = fresh;
    }
    // The first sample after a clear to null starts a list in the same generation.
    sample("s", 5);
    // Position 0 is where the client stood after the clear, so the sample arrives as an addition
    // and not as a reset.
    EXPECT_EQ(since(g, 0), answer(feed(g, 0, 1, false, entry("s", 5))));
}

TEST_F(HistorySince, AnOutsideEditOfTheFileStartsOver) {
    ASSERT_EQ(post("{\"historical_data\":[" + entry("a", 1) + "," + entry("b", 2) + "]}"), okEmpty());
    const std::string g = generationOf(since());
    // Same size, other content; then one entry fewer.
    writeFile(kFile, "{\"historical_data\":[" + entry("a", 7) + "," + entry("b", 2) + "]}\n");
    // No post took place; the edit comes to light because the request itself loads the file.
    std::string reply = since(g, 2);
    const std::string g2 = generationOf(reply);
    EXPECT_NE(g2, g);
    // Position 2 equals the length of the edited list, so without the new generation the client
    // would get nothing and keep the old value of a.
    EXPECT_EQ(reply, answer(feed(g2, 0, 2, true, entry("a", 7) + "," + entry("b", 2))));
    writeFile(kFile, "{\"historical_data\":[{\"timestamp\":\"only\"}]}");
    reply = since(g2, 2);
    const std::string g3 = generationOf(reply);
    EXPECT_NE(g3, g2);
    // The load's rules: the missing members keep the store's values.
    EXPECT_EQ(reply, answer(feed(g3, 0, 1, true, "{\"timestamp\":\"only\",\"cpu_history\":7,\"memory_history\":1}")));
    // An edit that changes nothing the store holds (blanks only) keeps the generation.
    writeFile(kFile, "{ \"historical_data\" : [{\"timestamp\":\"only\"}] }");
    // What counts is the loaded content, not the bytes of the file, so a client is not made to
    // start over for a change of spacing.
    EXPECT_EQ(since(g3, 1), answer(feed(g3, 0, 1, false, "")));
    // A file that does not load answers as /history does.
    writeFile(kFile, "{\"historical_data\":[");
    // Even a client that is up to date gets the error, because the load comes before the question
    // of what is new.
    EXPECT_EQ(since(g3, 1), error(500, "Internal Server Error", "Failed to load historical data from file"));
    fs::remove(kFile);
    EXPECT_EQ(since(g3, 1), error(500, "Internal Server Error", "Failed to load historical data from file"));
}

TEST_F(HistorySince, AClientBehindATrimGetsWhatIsLeft) {
    ASSERT_EQ(post("{\"historical_data\":[]}"), okEmpty());
    const std::string g = generationOf(since());
    for (int i = 0; i < 10; ++i) {
        sample("t" + std::to_string(i), i);
        // sample() has released the lock by now, so it is taken again for the trim and the save
        // that belongs to it.
        std::lock_guard hold(store_.historicalDataLock);
        // sample() has already saved the list, so a second save is needed only when the trim
        // reports a change.
        if (trimHistory(store_, 4)) {
            ASSERT_TRUE(saveHistoricalDataToFile(store_).isOk());
        }
    }
    // 10 samples, bound 4 (no slack at so small a bound): 4 left, 6..9.
    std::string left;
    for (int i = 6; i < 10; ++i) left += (left.empty() ? "" : ",") + entry("t" + std::to_string(i), i);
    // Positions 2 to 5 are gone, but the generation is the same, so the client gets 6 to 9 without
    // a reset. That first is 6 while it asked from 2 shows it the gap.
    EXPECT_EQ(since(g, 2), answer(feed(g, 6, 10, false, left)));
    EXPECT_EQ(since(g, 8), answer(feed(g, 6, 10, false, entry("t8", 8) + "," + entry("t9", 9))));
    // Trimming does not renumber: next stays 10 although only 4 entries are held, so a client at
    // the end is undisturbed.
    EXPECT_EQ(since(g, 10), answer(feed(g, 6, 10, false, "")));
}

TEST_F(HistorySince, BeforeAnySaveAnswersAsHistoryDoes) {
    // The load fails for want of a file, and the client gets an error rather than an empty list
    // with a generation.
    EXPECT_EQ(since(), error(500, "Internal Server Error", "Failed to load historical data from file"));
}
