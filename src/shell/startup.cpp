#include "shell/startup.hpp"

#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "common/log.hpp"
#include "history/history_file.hpp"
#include "history/history_routes.hpp"
#include "history/sampler.hpp"
#include "platform/process.hpp"
#include "shell/config.hpp"
#include "shell/http/server.hpp"
#include "shell/static/static_site.hpp"
#include "sysinfo/system_info_route.hpp"

namespace hostpulse {
namespace {

// Starts the tray-icon script through PowerShell and never waits for it.
void startTrayIcon() {
    Status started = platform::startDetached("powershell.exe", {"-File", "Trayicon/trayicon.ps1"});
    if (!started) log::fatal("Failed to start tray icon script: " + started.message());
}

void mustRegister(const std::string& pattern, http::Handler handler) {
    Status s = http::registerRoute(pattern, std::move(handler));
    if (!s) log::fatal(s.message());
}

} // namespace

int runService() {
    history::removeHistoricalDataFile();

    auto config = readConfig();
    if (!config) {
        console::print(configFailureLine(config.message()));
        return 1; // nothing can run without a configuration
    }

    // The sampler runs on the server's io_context, from the moment it runs.
    asio::co_spawn(http::ioContext(), history::saveHistoricalDataPeriodically(config.value), asio::detached);
    mustRegister("/save_historical_data", history::saveHistoricalData);
    mustRegister("/history", history::serveHistoricalData);

    startTrayIcon();
    mustRegister("/", staticsite::StaticSiteHandler(staticsite::websiteDir));
    mustRegister("/system_info", sysinfo::systemInfoHandler);

    console::print("Server started at http://localhost:" + std::to_string(config.value.ServerPort) + "\n");
    Status served = http::runServer(":" + std::to_string(config.value.ServerPort));
    if (!served) log::print("Failed to serve HTTP: " + served.message());
    return 1; // the server only returns when its listener has failed
}

} // namespace hostpulse
