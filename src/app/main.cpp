#include "app/application.hpp"
#include "os/process_io.hpp"

int main() {
    hostpulse::Application app;
    // The first CPU reading covers the span since the process started.
    hostpulse::sysinfo::primeCPUReading(app.cpu);
    hostpulse::os::prepareProcessIO();
    return hostpulse::runService(app);
}
