#include "os/stop_request.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace hostpulse::os {
namespace {

// The write end of the pipe that wakes the watcher thread; a signal handler
// may do little more than write to it.
int wakeWriteEnd = -1;

void onStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(wakeWriteEnd, &byte, 1);
    errno = saved;
}

} // namespace

Status watchStopRequests() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return Status::fail(std::string("pipe: ") + std::generic_category().message(errno));
    wakeWriteEnd = ends[1];
    std::thread([readEnd = ends[0]] {
        char byte = 0;
        while (::read(readEnd, &byte, 1) < 0 && errno == EINTR) {
        }
        requestStop();
    }).detach();

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Once caught, the signal's default comes back: a second one ends the
    // process at once. Children start with the defaults anyway.
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
    for (int signal : {SIGTERM, SIGINT}) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return Status::fail(std::string("sigaction: ") + std::generic_category().message(errno));
    }
    return Status::ok();
}

} // namespace hostpulse::os
