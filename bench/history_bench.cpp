// The history's cost as it grows: one sample's append and save, and one
// /history answer over loopback, at 1,000, 10,000 and 100,000 entries.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "history/history_routes.hpp"
#include "history/history_store.hpp"
#include "http/routes.hpp"
#include "http/server.hpp"

using namespace hostpulse;
using namespace hostpulse::history;
namespace fs = std::filesystem;

namespace {

// A store of `n` samples as the sampler makes them, saved in a file of its own.
std::unique_ptr<HistoryStore> makeStore(std::size_t n, const std::string& name) {
    auto store = std::make_unique<HistoryStore>();
    store->path = (fs::temp_directory_path() / ("hostpulse-bench-" + name + ".json")).string();
    std::vector<HistoryEntry> entries;
    entries.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "12/%02zu/2026 %02zu:%02zu:%02zu", 1 + i / 86400 % 28, i / 3600 % 24,
                      i / 60 % 60, i % 60);
        entries.push_back({stamp, static_cast<double>(i % 1000) / 7.0, static_cast<double>(30 + i % 40)});
    }
    replaceHistory(*store, HistoricalData{std::move(entries)});
    if (!saveHistoricalDataToFile(*store)) return nullptr;
    return store;
}

void BM_AppendAndSave(benchmark::State& state) {
    auto store = makeStore(static_cast<std::size_t>(state.range(0)), "append");
    if (!store) return state.SkipWithError("cannot write the history file");
    for (auto _ : state) {
        std::lock_guard hold(store->historicalDataLock);
        appendHistoryEntry(*store, {"12/16/2026 03:41:32", 12.345678901234567, 43});
        if (!saveHistoricalDataToFile(*store)) state.SkipWithError("save failed");
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(store->path));
    fs::remove(store->path);
}
// Few iterations, so the history grows by at most 1 % of its larger sizes.
BENCHMARK(BM_AppendAndSave)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(100)->Unit(benchmark::kMillisecond);

// One keep-alive connection asking for /history over and over.
class HistoryClient {
public:
    explicit HistoryClient(int port) : socket_(io_) {
        asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
        socket_.connect(at);
    }
    // Sends the request and reads the whole answer; returns its size, or 0
    // when the answer is not a 200 with a chunked body.
    std::size_t get() {
        static const std::string request = "GET /history HTTP/1.1\r\nHost: bench\r\n\r\n";
        asio::write(socket_, asio::buffer(request));
        buffer_.clear();
        for (;;) {
            char chunk[65536];
            asio::error_code ec;
            std::size_t n = socket_.read_some(asio::buffer(chunk), ec);
            if (ec) return 0;
            buffer_.append(chunk, n);
            const std::size_t headEnd = buffer_.find("\r\n\r\n");
            if (headEnd == std::string::npos) continue;
            if (buffer_.compare(0, 15, "HTTP/1.1 200 OK") != 0 ||
                buffer_.find("Transfer-Encoding: chunked", 0) > headEnd) {
                std::fprintf(stderr, "unexpected answer: %.200s\n", buffer_.c_str());
                return 0;
            }
            if (buffer_.size() >= 5 && buffer_.compare(buffer_.size() - 5, 5, "0\r\n\r\n") == 0) return buffer_.size();
        }
    }

private:
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    std::string buffer_;
};

void answerBenchmark(benchmark::State& state, bool editedOutside) {
    auto store = makeStore(static_cast<std::size_t>(state.range(0)), editedOutside ? "edited" : "answer");
    if (!store) return state.SkipWithError("cannot write the history file");
    if (editedOutside) {
        // Trailing bytes the load ignores: the file is no longer the one the
        // store wrote, so the first answer decodes it whole (later ones find
        // it unchanged since that load).
        std::FILE* f = std::fopen(store->path.c_str(), "ab");
        std::fputs(" ", f);
        std::fclose(f);
    }
    http::RouteTable table;
    asio::thread_pool lane(1);
    (void)http::registerRoute(table, "/history", serveHistoricalData(*store, lane));
    asio::io_context io;
    auto port = http::startServing(io, table, "127.0.0.1", 0);
    if (!port) return state.SkipWithError(port.message().c_str());
    std::thread server([&io] { io.run(); });
    {
        HistoryClient client(port.value());
        std::size_t bytes = 0;
        for (auto _ : state) {
            bytes = client.get();
            if (bytes == 0) state.SkipWithError("no answer");
        }
        state.counters["answer_bytes"] = static_cast<double>(bytes);
    }
    io.stop();
    server.join();
    fs::remove(store->path);
}

void BM_HistoryAnswer(benchmark::State& state) { answerBenchmark(state, false); }
BENCHMARK(BM_HistoryAnswer)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryAnswerAfterOutsideEdit(benchmark::State& state) { answerBenchmark(state, true); }
BENCHMARK(BM_HistoryAnswerAfterOutsideEdit)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
