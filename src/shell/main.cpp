#include "platform/console.hpp"
#include "shell/startup.hpp"
#include "sysinfo/cpu_reading.hpp"

int main() {
    // The first CPU reading covers the span since the process started.
    hostpulse::sysinfo::primeCPUReading();
    hostpulse::platform::initConsole();
    return hostpulse::runService();
}
