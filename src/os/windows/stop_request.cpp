#include "os/stop_request.hpp"

#include <windows.h>

#include "os/service.hpp"
#include "os/windows/wide.hpp"

namespace hostpulse::os {
namespace {

// Runs on a thread the system starts for the event.
BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE; // closing, log-off: the default
    // A second Ctrl+C finds the default handler again and ends the process at once.
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    requestStop();
    return TRUE;
}

} // namespace

Status watchStopRequests() {
    // A service hears STOP and SHUTDOWN from its manager (service.cpp) and has no console.
    if (runningAsService()) return Status::ok();
    if (!SetConsoleCtrlHandler(onConsoleControl, TRUE)) {
        return Status::fail("SetConsoleCtrlHandler: " + windows::systemMessage(GetLastError()));
    }
    return Status::ok();
}

} // namespace hostpulse::os
