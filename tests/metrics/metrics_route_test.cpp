/*
 * Runs the /metrics handler behind a real test server and checks its answers over HTTP. The
 * fixture wires a MetricsContext to fixed values and to a GPU collector that blocks on a gate, so
 * a test decides when a collection may end. A test calls start() with the collection period first,
 * then scrapes with get(); graphics families appear only in a scrape after a background collection
 * has finished, which is why scrapeUntil() polls. TearDown opens the gate, stops the server and
 * joins the pool, in that order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <asio/thread_pool.hpp>

#include "http/routes.hpp"
#include "base/exposition.hpp"
#include "metrics/metrics_route.hpp"
#include "os/processors.hpp"
#include "support/http_test_server.hpp"
#include "sysinfo/underwine.hpp"

using namespace hostpulse;
using namespace std::chrono_literals;

namespace {

// A GPU collector that blocks until the test opens it, and counts its calls.
struct GateCollector {
    // Guards open and calls, which the pool's threads and the test's thread both touch. One
    // condition variable serves two kinds of waiter, the collector waiting for open and the test
    // waiting for calls, so every change notifies all of them.
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int calls = 0;

    // The call is counted and announced before the wait, so waitForCalls() can return while the
    // collection is still blocked. Waiting releases the lock, which lets openGate() and
    // callCount() in. The gate is not closed again, so later calls run straight through.
    std::vector<metrics::GPUAdapter> collect() {
        std::unique_lock guard(lock);
        ++calls;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
        metrics::GPUAdapter a{"gpu0", {{"name", "Gate Card"}, {"temperature_gpu", "55"}}};
        return {a};
    }
    void openGate() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
    int callCount() {
        std::lock_guard guard(lock);
        return calls;
    }
    // Waits (bounded) until the collector has been called `n` times.
    bool waitForCalls(int n) {
        // Gives false if the count is not reached within ten seconds, so a collector that is not
        // called fails the test instead of hanging it.
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 10s, [&] { return calls >= n; });
    }
};

class MetricsRoute : public ::testing::Test {
protected:
    // The routes are registered before the server is made. The context points at the fixture's own
    // table_ and collections_, so both must outlive the server.
    void start(std::chrono::steady_clock::duration gpuPeriod) {
        metrics::MetricsContext context;
        context.version = "9.8.7";
        context.target = "test-target";
        context.routes = &table_;
        context.historySamples = [] { return std::uint64_t{3}; };
        // Captures a copy of the shared pointer, not the fixture, so the collector lives as long
        // as any callback that may still call it.
        context.collectGPUs = [gate = gate_] { return gate->collect(); };
        context.collections = &collections_;
        context.gpuPeriod = gpuPeriod;
        context.appendMoreFamilies = [](std::string& out) {
            out += "# HELP hostpulse_more_things Families formed elsewhere.\n# TYPE hostpulse_more_things gauge\n"
                   "hostpulse_more_things 7\n";
        };
        ASSERT_TRUE(http::registerRoute(table_, "/metrics", metrics::metricsHandler(context)).isOk());
        ASSERT_TRUE(
            http::registerRoute(table_, "/a", [](http::ResponseWriter& w, http::Request&) -> asio::awaitable<void> {
                (void)co_await w.write("a");
            }).isOk());
        server_ = std::make_unique<testsupport::TestServer>(table_, 2);
    }
    void TearDown() override {
        gate_->openGate(); // a collection still waiting must end before the pool does
        // The server goes before the join, so no scrape can hand the pool a new collection while
        // the last ones finish.
        server_.reset();
        collections_.join();
    }
    // Returns the raw reply, headers included; Connection: close asks the server to end the
    // connection after this one answer.
    std::string get(const std::string& target) {
        return testsupport::exchange(server_->port(),
                                     "GET " + target + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 10s);
    }
    // Needs a reply that contains the blank line after the headers; the 4 skips its two CRLF
    // pairs.
    static std::string body(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }

    // Scrapes until `text` shows up in the answer (bounded).
    std::string scrapeUntil(const std::string& text) {
        // On a timeout the last body is returned all the same, so the caller's failed check can
        // print what was served.
        std::string last;
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
            last = body(get("/metrics"));
            if (last.find(text) != std::string::npos) break;
            std::this_thread::sleep_for(20ms);
        }
        return last;
    }

    // Members are destroyed in reverse order, so the server goes before the table it was built on,
    // and the gate outlives the pool whose threads wait on it.
    std::shared_ptr<GateCollector> gate_ = std::make_shared<GateCollector>();
    asio::thread_pool collections_{2};
    http::RouteTable table_;
    std::unique_ptr<testsupport::TestServer> server_;
};

} // namespace

TEST_F(MetricsRoute, AnswersTheExpositionWithItsContentTypeAndLength) {
    start(1h);
    const std::string reply = get("/metrics");
    // The status line with its CRLF is 17 characters long.
    ASSERT_EQ(reply.substr(0, 17), "HTTP/1.1 200 OK\r\n") << reply;
    EXPECT_NE(reply.find("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"), std::string::npos) << reply;
    const std::string b = body(reply);
    std::smatch length;
    ASSERT_TRUE(std::regex_search(reply, length, std::regex("\r\nContent-Length: (\\d+)\r\n"))) << reply;
    // The length must match the bytes sent, and with a known length the answer must not be
    // chunked.
    EXPECT_EQ(std::stoul(length[1]), b.size());
    EXPECT_EQ(reply.find("Transfer-Encoding"), std::string::npos);

    // The leading line feed ties each search to the start of a line, so a HELP text or a longer
    // name that merely contains the series does not count.
    EXPECT_NE(b.find("\nhostpulse_build_info{version=\"9.8.7\",target=\"test-target\"} 1\n"), std::string::npos) << b;
    EXPECT_NE(b.find("\nhostpulse_history_samples 3\n"), std::string::npos) << b;
    EXPECT_NE(b.find("\nhostpulse_cpu_logical_processors " + std::to_string(os::logicalProcessorCount()) + "\n"),
              std::string::npos);
    for (const char* mode : {"user", "system", "idle"}) {
        // The system's integer units divided once: no more decimals than a
        // unit has (Linux: 1/100 s; Windows: 100 ns), never a long tail of
        // a sum of rounded parts.
        const std::string decimals = test::underWine() ? "[0-9]{1,7}" : "[0-9]{1,2}";
        // On Linux 12.34 passes and 12.345 does not; a whole number needs no point at all.
        EXPECT_TRUE(std::regex_search(b, std::regex(std::string("\nhostpulse_cpu_seconds_total\\{mode=\"") + mode +
                                                    "\"\\} [0-9]+(\\." + decimals + ")?\n")))
            << mode << "\n"
            << b;
    }
    // Families another part forms come with each scrape.
    EXPECT_NE(b.find("\nhostpulse_more_things 7\n"), std::string::npos) << b;
    for (const char* family : {"hostpulse_memory_total_bytes", "hostpulse_memory_available_bytes",
                               "hostpulse_disk_size_bytes", "hostpulse_disk_free_bytes", "process_cpu_seconds_total",
                               "process_resident_memory_bytes", "process_start_time_seconds"}) {
        EXPECT_TRUE(std::regex_search(b, std::regex(std::string("\n") + family + " [0-9.e+]+\n"))) << family << "\n"
                                                                                                   << b;
    }
    // Wine's GetProcessHandleCount always reports 0 handles; Windows and Linux count them.
    const std::string handles = test::underWine() ? "[0-9]+" : "[1-9][0-9]*";
    // The metric is named after what the platform counts, file descriptors or handles, and either
    // name is accepted.
    EXPECT_TRUE(std::regex_search(b, std::regex("\nprocess_open_(fds|handles) " + handles + "\n"))) << b;
    EXPECT_TRUE(std::regex_search(b, std::regex("\nhostpulse_host_info\\{hostname=\"[^\"]+\",os=\"(linux|windows)\","
                                                "platform=\"[^\"]+\",platform_version=\"[^\"]+\"\\} 1\n")))
        << b;

    // Every sample line belongs to the family its HELP and TYPE lines announced just before.
    std::string family;
    // Walks the body line by line. The 7 is the length of both "# HELP " and "# TYPE ", so from
    // the line "# HELP hostpulse_more_things Families..." the family becomes
    // hostpulse_more_things. The TYPE check includes the blank after the name, so a longer name
    // with the same beginning fails.
    std::size_t at = 0;
    while (at < b.size()) {
        const std::size_t end = b.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the last line ends in a line feed";
        const std::string line = b.substr(at, end - at);
        at = end + 1;
        if (line.rfind("# HELP ", 0) == 0) {
            family = line.substr(7, line.find(' ', 7) - 7);
        } else if (line.rfind("# TYPE ", 0) == 0) {
            EXPECT_EQ(line.substr(7, family.size() + 1), family + " ") << line;
        } else {
            EXPECT_EQ(line.substr(0, family.size()), family) << line;
        }
    }
}

TEST_F(MetricsRoute, AScrapeNeverWaitsForTheGPUCollection) {
    start(1h);
    // The collector blocks; scrapes still answer, without graphics families.
    const std::string first = body(get("/metrics"));
    EXPECT_EQ(first.find("hostpulse_gpu_"), std::string::npos) << first;
    // The first scrape only hands the collection to the pool. Without this wait the count below
    // could still be 0.
    ASSERT_TRUE(gate_->waitForCalls(1));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(body(get("/metrics")).find("hostpulse_gpu_"), std::string::npos);
    EXPECT_EQ(gate_->callCount(), 1); // one collection at a time, not one per scrape

    gate_->openGate();
    const std::string later = scrapeUntil("hostpulse_gpu_collection_timestamp_seconds");
    EXPECT_NE(later.find("\nhostpulse_gpu_info{gpu=\"gpu0\",name=\"Gate Card\",uuid=\"\",driver_version=\"\"} 1\n"),
              std::string::npos)
        << later;
    EXPECT_NE(later.find("\nhostpulse_gpu_temperature_celsius{gpu=\"gpu0\"} 55\n"), std::string::npos) << later;
    std::smatch when;
    ASSERT_TRUE(
        std::regex_search(later, when, std::regex("\nhostpulse_gpu_collection_timestamp_seconds ([0-9.e+]+)\n")));
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Sixty seconds leave room for a slow run, yet catch a time from another clock or one printed
    // too coarsely: six significant digits of such a number can be off by up to 5000 seconds.
    EXPECT_NEAR(std::stod(when[1]), now, 60);

    // Within the period no scrape starts another collection.
    for (int i = 0; i < 3; ++i) (void)get("/metrics");
    EXPECT_EQ(gate_->callCount(), 1);
}

TEST_F(MetricsRoute, APeriodOverStartsTheNextCollectionAtTheNextScrape) {
    start(0s);
    gate_->openGate();
    (void)scrapeUntil("hostpulse_gpu_collection_timestamp_seconds");
    // With a period of zero the polling above may have started several collections already, so the
    // test compares with the count found here instead of a fixed number.
    const int before = gate_->callCount();
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         gate_->callCount() == before && std::chrono::steady_clock::now() < deadline;) {
        (void)get("/metrics");
        // The collection starts on another thread, so the count may move a little after the scrape
        // has been answered.
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GT(gate_->callCount(), before);
}

TEST_F(MetricsRoute, RequestsAreCountedByPatternAndStatusClassNotByPath) {
    start(1h);
    (void)get("/a");
    (void)get("/a");
    (void)get("/a?query=1");
    (void)get("/x/../a");  // cleaned: a redirect, taken by no route
    (void)get("/nowhere"); // a path without a route: no pattern takes it here
    (void)testsupport::exchange(server_->port(), "GET /a HTTP/1.1\r\n\r\n", 10s); // no Host: unreadable
    (void)get("/metrics");
    // This scrape does not count itself: /metrics shows 1, the request made just before it.
    const std::string b = body(get("/metrics"));
    // The query does not split the count, so /a has 3. The cleaned path is the one unrouted 3xx;
    // /nowhere and the request without a Host make the two unrouted 4xx.
    struct Case {
        const char* series;
    } cases[] = {
        {"hostpulse_http_requests_total{route=\"/a\",code=\"2xx\"} 3\n"},
        {"hostpulse_http_requests_total{route=\"/metrics\",code=\"2xx\"} 1\n"},
        {"hostpulse_http_requests_total{route=\"unrouted\",code=\"3xx\"} 1\n"},
        {"hostpulse_http_requests_total{route=\"unrouted\",code=\"4xx\"} 2\n"},
    };
    for (const auto& c : cases) EXPECT_NE(b.find(std::string("\n") + c.series), std::string::npos) << c.series << b;
    // Text from a client's path must not become a label, or each new path asked for would add a
    // series.
    EXPECT_EQ(b.find("nowhere"), std::string::npos) << b;
    EXPECT_EQ(b.find("/x/"), std::string::npos) << b;
}
