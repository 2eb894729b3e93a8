#include "app/application.hpp"

#include <cstdint>
#include <memory>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "alerts/alerts_route.hpp"
#include "alerts/event_json.hpp"
#include "app/access_config.hpp"
#include "app/alerts_wiring.hpp"
#include "app/archive_wiring.hpp"
#include "app/config.hpp"
#include "app/limits_config.hpp"
#include "app/metrics_wiring.hpp"
#include "app/readings_wiring.hpp"
#include "app/step_series.hpp"
#include "app/version_route.hpp"
#include "archive/archive_routes.hpp"
#include "archive/events.hpp"
#include "history/history_file.hpp"
#include "history/history_routes.hpp"
#include "history/sampler.hpp"
#include "http/server.hpp"
#include "http/static/static_site.hpp"
#include "os/clock.hpp"
#include "os/descriptors.hpp"
#include "os/process.hpp"
#include "os/service.hpp"
#include "os/stop_request.hpp"
#include "readings/readings_routes.hpp"
#include "runtime/log.hpp"
#include "runtime/rotating_log.hpp"
#include "sysinfo/memory_reading.hpp"
#include "sysinfo/system_info_route.hpp"

namespace hostpulse {
namespace {

// The alerts' events read back at start (the newest): enough to find every
// alert still active, however long ago it began.
constexpr std::size_t kRestoredEvents = 10000;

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

// A service has no console: its console lines and log entries are appended
// to its log file, for as long as it runs; the file is set aside when full.
struct ServiceLog {
    RotatingLog file;
    bool open = false;

    explicit ServiceLog(RunMode mode) {
        if (mode != RunMode::Service) return;
        // Nowhere to say so when it can't be opened; the service still serves.
        open = openRotatingLog(file, kServiceLogPath, kDefaultLogLimitBytes).isOk();
        if (open) log::routeToFile(&file);
    }
    ~ServiceLog() {
        if (open) log::routeToFile(nullptr);
    }
    void setLimit(std::uint64_t limit) {
        if (open) setRotatingLogLimit(file, limit);
    }
    ServiceLog(const ServiceLog&) = delete;
    ServiceLog& operator=(const ServiceLog&) = delete;
};

// Hands the process's stop requests to the server while it is being started
// and run; a request after that is only remembered.
struct StopRequestsEndServing {
    explicit StopRequestsEndServing(http::ServerStop& stop) {
        Status watched = os::onStopRequest([&stop] { http::requestServerStop(stop); });
        if (!watched) log::print("Stop requests cannot be watched: " + watched.message());
    }
    ~StopRequestsEndServing() { (void)os::onStopRequest(nullptr); }
    StopRequestsEndServing(const StopRequestsEndServing&) = delete;
    StopRequestsEndServing& operator=(const StopRequestsEndServing&) = delete;
};

} // namespace

int runService(Application& app, RunMode mode) {
    ServiceLog serviceLog(mode);
    StopRequestsEndServing stopping(app.stop);
    history::removeHistoricalDataFile();

    auto config = readConfig();
    if (!config) {
        console::print(configFailureLine(config.message()));
        return 1; // nothing can run without a configuration
    }
    auto access = readAccessSettings();
    if (!access) {
        console::print(configValueFailureLine(access.message()));
        return 1; // serving more openly than the file asks is not an option
    }
    // Set only with tokens, so without them a request pays nothing for it.
    if (!access.value().tokenDigests.empty()) app.routes.gate = http::access::tokenGate(access.value().tokenDigests);

    auto limits = readConnectionLimits();
    if (!limits) {
        console::print(configValueFailureLine(limits.message()));
        return 1;
    }
    auto logLimit = readServiceLogMaxBytes();
    if (!logLimit) {
        console::print(configValueFailureLine(logLimit.message()));
        return 1;
    }
    serviceLog.setLimit(static_cast<std::uint64_t>(logLimit.value()));
    auto zeroCopyMinBytes = readStaticZeroCopyMinBytes();
    if (!zeroCopyMinBytes) {
        console::print(configValueFailureLine(zeroCopyMinBytes.message()));
        return 1;
    }
    // Every connection holds a descriptor: as many as the system allows us.
    if (Status raised = os::raiseDescriptorLimit(); !raised) {
        log::print("The open-descriptor limit was not raised: " + raised.message());
    }

    auto alertRules = readAlertRules();
    if (!alertRules) {
        console::print(configValueFailureLine(alertRules.message()));
        return 1; // an alert the file asks for must not be silently missing
    }
    app.alerts.rules = std::move(alertRules.value());
    auto alertCommand = readAlertCommand();
    if (!alertCommand) {
        console::print(configValueFailureLine(alertCommand.message()));
        return 1;
    }

    if (auto bound = readHistoryMaxSamples(); bound) {
        app.history.maxSamples = static_cast<std::size_t>(bound.value());
    } else {
        log::print("The history is not bounded: " + bound.message() + "\n");
    }

    std::int64_t readingsStep = kDefaultReadingsStepSeconds;
    if (auto step = readReadingsStepSeconds(); step) {
        readingsStep = step.value();
    } else {
        log::print("Readings are taken every " + std::to_string(readingsStep) + " s: " + step.message() + "\n");
    }
    auto storeSettings = readStoreSettings();
    if (!storeSettings) {
        console::print(configValueFailureLine(storeSettings.message()));
        return 1; // a store elsewhere, or kept otherwise, than asked is not an option
    }
    readings::ReadingSources readingSources = machineReadingSources();
    // The readings' notes are asked for: the log of the checked-in
    // configuration stays as it always was.
    if (!readReadingsLog()) readingSources.log = [](std::string_view) {};
    if (storeSettings.value()) {
        archive::StoreSettings settings = std::move(*storeSettings.value());
        settings.stepSeconds = readingsStep;
        settings.log = [](std::string_view line) { log::print(line); };
        app.store = archive::openStore(std::move(settings));
        // The store keeps each minute's busiest processes: the table is read
        // about every 10 s for it (the shares are CPU time since the last read,
        // so the minute's average misses nothing); every step while a view asks.
        readingSources.allProcessesEvery = static_cast<std::uint64_t>(std::max<std::int64_t>(1, 10 / readingsStep));
    }
    app.readings = std::make_unique<readings::Collector>(std::move(readingSources), readingsStep);
    if (app.store) {
        // The alerts' events are kept in the store, so an alert outlives a restart.
        app.alerts.keeping.append = [&store = *app.store](double time, const std::string& body) {
            archive::appendEvent(store, time, std::string(alerts::kEventKind), body);
        };
        app.alerts.keeping.load = [&store = *app.store] {
            std::vector<std::string> bodies;
            for (archive::StoredEvent& e : archive::recentEvents(store, 0, store.settings.now() + 1, kRestoredEvents)) {
                if (e.kind == alerts::kEventKind) bodies.push_back(std::move(e.body));
            }
            return bodies;
        };
    }
    wireAlerts(app.alerts, alertCommand.value(), app.alertCommands);
    // Each step, as named series, to the store and to the alert rules.
    app.readings->afterStep = [&app, record = std::make_shared<FacilityRecord>()](const readings::Snapshot& snapshot) {
        StepSeries step = stepSeriesOf(snapshot);
        if (app.store) archive::recordStep(*app.store, step);
        addHealthSeries(step, app.readings->memory, *record,
                        app.store ? std::optional<bool>(app.store->counters.failing.load()) : std::nullopt);
        if (!step.values.empty()) alerts::observeStep(app.alerts, step);
    };

    // The sampler runs on the server's io_context, from the moment it runs.
    asio::co_spawn(app.io,
                   history::saveHistoricalDataPeriodically(app.history, config.value().TickerIntervalSeconds,
                                                           machineSampleSources(app.cpu), app.historyLane),
                   asio::detached);
    mustRegister(app.routes, "/save_historical_data",
                 http::access::onlyFor(access.value().historyWriters,
                                       history::saveHistoricalData(app.history, app.historyLane)));
    mustRegister(app.routes, "/history", history::serveHistoricalData(app.history, app.historyLane));
    mustRegister(app.routes, "/history/since", history::serveHistorySince(app.history, app.historyLane));

    if (mode == RunMode::Service) {
        log::print("Tray icon script not started: a service has no desktop");
    } else {
        startTrayIcon();
    }
    mustRegister(
        app.routes, "/",
        staticsite::StaticSiteHandler(staticsite::websiteDir, staticsite::StaticSiteOptions{zeroCopyMinBytes.value()}));
    mustRegister(app.routes, "/system_info",
                 sysinfo::systemInfoHandler({readUpdateIntervalSeconds, &app.cpu, &app.collections}));
    mustRegister(app.routes, "/metrics", metrics::metricsHandler(metricsContext(app)));
    mustRegister(app.routes, "/version", versionHandler());
    mustRegister(app.routes, "/readings", readings::readingsHandler(*app.readings));
    mustRegister(app.routes, "/readings/history", readings::readingsHistoryHandler(*app.readings));
    mustRegister(app.routes, "/alerts", alerts::alertsHandler(app.alerts));
    // Its timer and its steps on a thread of their own: the server's threads
    // never wake for a step.
    asio::co_spawn(app.readingsLane, readings::runCollector(*app.readings), asio::detached);
    if (app.store) {
        mustRegister(app.routes, "/readings/range", archive::rangeHandler(*app.store, app.storeQueries));
        mustRegister(app.routes, "/readings/processes", archive::processesHandler(*app.store, app.storeQueries));
        asio::co_spawn(app.storeLane, flushStorePeriodically(*app.store), asio::detached);
    }

    console::print("Server started at http://localhost:" + std::to_string(config.value().ServerPort) + "\n");
    Status served = http::runServer(app.io, app.routes,
                                    access.value().listenHost + ":" + std::to_string(config.value().ServerPort),
                                    &app.stop, os::reportServiceRunning, limits.value(), &app.loops);
    if (!served) log::print("Failed to serve HTTP: " + served.message());
    // Asked to stop (or the listener could not open): the io_context has ended,
    // so the sampler starts no further cycle; one under way (and any history
    // work queued on its lane) completes, and the history file is left whole.
    // The collector and the store's writer run on their own threads: they are
    // stopped here on either path, before the objects they use go.
    app.historyLane.join();
    // The collector's timer waits for ever: stopped, a step under way completes
    // and no other begins.
    app.readingsLane.stop();
    app.readingsLane.join();
    // No event comes any more: a run of the alert command under way ends
    // (within its limit), so none is left once the service reports its stop.
    alerts::stopCommandQueue(app.alertCommands);
    // No step comes any more: what the store holds in memory is written once more.
    app.storeQueries.join();
    app.storeLane.stop(); // a flush under way completes; the timer's wait ends
    app.storeLane.join();
    if (app.store) (void)archive::flushStore(*app.store);
    // Closed here, not with the application: a service is reported stopped
    // when this returns, and an uninstall may remove the file at once.
    app.store.reset();
    return served ? 0 : 1;
}

} // namespace hostpulse
