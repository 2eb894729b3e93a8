#include "os/service.hpp"

#include <windows.h>

#include <mutex>
#include <string>

#include "os/stop_request.hpp"

namespace hostpulse::os {
namespace {

// How long the manager should wait between reports while starting or stopping.
constexpr DWORD kStartWaitHintMs = 15000;
constexpr DWORD kStopWaitHintMs = 10000;

// The one service of this process and what the manager was last told.
struct Service {
    std::mutex lock;
    const std::function<int()>* serve = nullptr;
    SERVICE_STATUS_HANDLE handle = nullptr;
    SERVICE_STATUS status{};
    bool active = false;
    int exitStatus = 0;
};

Service& service() {
    static Service s;
    return s;
}

// Reports `state` to the manager; pending states count their checkpoints up.
void report(DWORD state, DWORD win32ExitCode = NO_ERROR, DWORD serviceExitCode = 0, DWORD waitHintMs = 0) {
    Service& s = service();
    std::lock_guard hold(s.lock);
    if (s.handle == nullptr) return;
    // Once stopping, a late "running" must not undo it.
    if (state == SERVICE_RUNNING && s.status.dwCurrentState == SERVICE_STOP_PENDING) return;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    s.status.dwCheckPoint = pending && s.status.dwCurrentState == state ? s.status.dwCheckPoint + 1 : (pending ? 1 : 0);
    s.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.status.dwCurrentState = state;
    s.status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    s.status.dwWin32ExitCode = win32ExitCode;
    s.status.dwServiceSpecificExitCode = serviceExitCode;
    s.status.dwWaitHint = waitHintMs;
    SetServiceStatus(s.handle, &s.status);
}

// Runs on the dispatcher's thread (the one that called StartServiceCtrlDispatcherW).
DWORD WINAPI onServiceControl(DWORD control, DWORD, LPVOID, LPVOID) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        report(SERVICE_STOP_PENDING, NO_ERROR, 0, kStopWaitHintMs);
        requestStop();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// Every path of the service is relative to its folder; the manager starts it
// in the system folder.
DWORD moveToExecutableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return GetLastError();
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return ERROR_PATH_NOT_FOUND;
    path.resize(slash == 2 && path[1] == L':' ? 3 : slash); // keep the root's "C:\"
    return SetCurrentDirectoryW(path.c_str()) ? NO_ERROR : GetLastError();
}

void WINAPI serviceMain(DWORD argc, LPWSTR* argv) {
    Service& s = service();
    SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerExW(argc > 0 ? argv[0] : const_cast<LPWSTR>(L""),
                                                                 onServiceControl, nullptr);
    if (handle == nullptr) {
        s.exitStatus = 1;
        return;
    }
    {
        std::lock_guard hold(s.lock);
        s.handle = handle;
        s.active = true;
    }
    report(SERVICE_START_PENDING, NO_ERROR, 0, kStartWaitHintMs);
    if (const DWORD moved = moveToExecutableFolder(); moved != NO_ERROR) {
        s.exitStatus = 1;
        report(SERVICE_STOPPED, moved);
        return;
    }
    const int status = (*s.serve)();
    s.exitStatus = status;
    if (status == 0) report(SERVICE_STOPPED);
    else report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, static_cast<DWORD>(status));
}

} // namespace

std::optional<int> runAsService(const std::function<int()>& serve) {
    Service& s = service();
    s.serve = &serve;
    wchar_t name[] = L"hostpulse"; // one service in its own process: the manager ignores the name
    const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    // Fails at once with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when the
    // manager did not start this process: a console start.
    if (!StartServiceCtrlDispatcherW(table)) return std::nullopt;
    return s.exitStatus;
}

bool runningAsService() {
    Service& s = service();
    std::lock_guard hold(s.lock);
    return s.active;
}

void reportServiceRunning() { report(SERVICE_RUNNING); }

} // namespace hostpulse::os
