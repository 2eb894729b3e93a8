#include "platform/console.hpp"
#include "shell/startup.hpp"

int main() {
    hostpulse::platform::initConsole();
    return hostpulse::runService();
}
