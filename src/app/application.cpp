#include "app/application.hpp"

#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "app/config.hpp"
#include "app/version_route.hpp"
#include "history/history_file.hpp"
#include "history/history_routes.hpp"
#include "history/sampler.hpp"
#include "http/server.hpp"
#include "http/static/static_site.hpp"
#include "os/clock.hpp"
#include "os/process.hpp"
#include "runtime/log.hpp"
#include "sysinfo/memory_reading.hpp"
#include "sysinfo/system_info_route.hpp"

namespace hostpulse {
namespace {

// Starts the tray-icon script through PowerShell and never waits for it.
void startTrayIcon() {
    Status started = os::startDetached("powershell.exe", {"-File", "Trayicon/trayicon.ps1"});
    if (!started) log::fatal("Failed to start tray icon script: " + started.message());
}

void mustRegister(http::RouteTable& routes, const std::string& pattern, http::Handler handler) {
    Status s = http::registerRoute(routes, pattern, std::move(handler));
    if (!s) log::fatal(s.message());
}

// The sampler's readings: the machine's, against the process's CPU state.
history::SampleSources machineSampleSources(sysinfo::CPUReadingState& cpu) {
    return history::SampleSources{
        [&cpu] { return sysinfo::readCPUPercent(cpu); },
        []() -> Result<double> {
            auto memory = sysinfo::readMemory();
            HOSTPULSE_TRY(memory);
            return Result<double>::of(static_cast<double>(memory.value().loadPercent));
        },
        [] { return os::localTime(os::unixNow()); },
    };
}

} // namespace

int runService(Application& app) {
    history::removeHistoricalDataFile();

    auto config = readConfig();
    if (!config) {
        console::print(configFailureLine(config.message()));
        return 1; // nothing can run without a configuration
    }

    // The sampler runs on the server's io_context, from the moment it runs.
    asio::co_spawn(app.io,
                   history::saveHistoricalDataPeriodically(app.history, config.value().TickerIntervalSeconds,
                                                           machineSampleSources(app.cpu), app.historyLane),
                   asio::detached);
    mustRegister(app.routes, "/save_historical_data", history::saveHistoricalData(app.history, app.historyLane));
    mustRegister(app.routes, "/history", history::serveHistoricalData(app.history, app.historyLane));

    startTrayIcon();
    mustRegister(app.routes, "/", staticsite::StaticSiteHandler(staticsite::websiteDir));
    mustRegister(app.routes, "/system_info",
                 sysinfo::systemInfoHandler({readUpdateIntervalSeconds, &app.cpu, &app.collections}));
    mustRegister(app.routes, "/version", versionHandler());

    console::print("Server started at http://localhost:" + std::to_string(config.value().ServerPort) + "\n");
    Status served = http::runServer(app.io, app.routes, ":" + std::to_string(config.value().ServerPort));
    if (!served) log::print("Failed to serve HTTP: " + served.message());
    return 1; // the server only returns when its listener has failed
}

} // namespace hostpulse
