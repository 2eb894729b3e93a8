#include <span>

#include "app/application.hpp"
#include "app/arguments.hpp"
#include "os/memory_trim.hpp"
#include "os/process_io.hpp"
#include "os/service.hpp"

// Nothing is meant to throw out of here; if something does, libstdc++'s terminate handler
// names the exception and aborts, which is what such a fault should do.
int main(int argc, char** argv) { // NOLINT(bugprone-exception-escape)
    // With arguments the program does what they ask (or says why not) and ends.
    if (argc > 1) {
        if (auto status = hostpulse::runArguments(
                std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)))) {
            return *status;
        }
    }
    // Before the application's threads: what a large history post frees can then be handed back.
    hostpulse::os::useOneHeap();
    hostpulse::Application app;
    // The first CPU reading covers the span since the process started.
    hostpulse::sysinfo::primeCPUReading(app.cpu);
    hostpulse::os::prepareProcessIO();
    // Started by the Windows service manager: run as its service. Any other
    // start (a console, systemd) goes on as a console program.
    if (auto status = hostpulse::os::runAsService(
            [&app] { return hostpulse::runService(app, hostpulse::RunMode::Service); })) {
        return *status;
    }
    return hostpulse::runService(app);
}
