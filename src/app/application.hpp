#pragma once
// The application object: everything the process has one of, owned in one
// place and passed to the parts that use it.
#include <memory>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "alerts/command_queue.hpp"
#include "alerts/monitor.hpp"
#include "archive/store.hpp"
#include "history/history_store.hpp"
#include "http/routes.hpp"
#include "http/server.hpp"
#include "os/net.hpp"
#include "readings/collector.hpp"
#include "sysinfo/cpu_reading.hpp"

namespace hostpulse {

struct Application {
    // Runs the server, its connections and the sampler. Where the server runs
    // one event loop per thread, this is one of them, run by one thread alone.
    asio::io_context io{os::eventLoopPerThread() ? 1 : ASIO_CONCURRENCY_HINT_DEFAULT};
    // The server's further event loops, where connections are spread over
    // several (they outlive the lanes below, whose work may end on them).
    http::ServerLoops loops;
    // Filled before serving, only read afterwards.
    http::RouteTable routes;
    // historicalData and its file, behind historicalDataLock.
    history::HistoryStore history;
    // The CPU reading's previous value, shared by the sampler and /system_info.
    sysinfo::CPUReadingState cpu;
    // The history's file work (the sampler's cycle, /history, /save_historical_data):
    // a lane of its own, so it never queues behind a graphics collection.
    asio::thread_pool historyLane{1};
    // The snapshot's readings and GPU collections: at most this many at once;
    // further requests wait for a free thread.
    asio::thread_pool collections{4};
    // The wider readings (/readings, their /metrics families), made at start
    // once the step is known.
    std::unique_ptr<readings::Collector> readings;
    // The alert command's thread and queue. Declared before the monitor and
    // the collector's lane, so it ends after them: their steps queue its runs.
    alerts::CommandQueue alertCommands;
    // The alert rules and their state, moved on by the collector's steps.
    alerts::Monitor alerts;
    // The collector's steps: a thread of their own, since a temperature query
    // can block for a while.
    asio::thread_pool readingsLane{1};
    // The store of readings (none when "store" is false), its flushes' lane
    // and its routes' reads, each off the I/O threads.
    std::unique_ptr<archive::Store> store;
    asio::thread_pool storeLane{1};
    asio::thread_pool storeQueries{1};
    // Ends serving when the process is asked to stop (a signal, Ctrl+C, the
    // service manager).
    http::ServerStop stop;
};

// How the process was started: from a console (systemd's start counts as
// one), or by the Windows service manager, where there is no console and no
// desktop.
enum class RunMode { Console, Service };

// The log file of a service, in its working directory (the executable's folder).
inline constexpr const char* kServiceLogPath = "hostpulse.log";

// The start-up sequence over `app`, then serving until the listener fails or
// the process is asked to stop; returns the process's exit status (0 after a
// stop). As a service, the console lines and the log go to kServiceLogPath,
// appended, and the tray script is not started.
int runService(Application& app, RunMode mode = RunMode::Console);

} // namespace hostpulse
