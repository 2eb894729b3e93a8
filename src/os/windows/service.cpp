#include "os/service.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <cwctype>
#include <iterator>
#include <mutex>
#include <string>

#include "os/executable_folder.hpp"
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

// Restart on failure: 10 s after the first two failures, a minute after the
// next ones, the count starting afresh after a day without one. Also when the
// service stops with an error of its own (a port taken at boot), not only when
// the process dies. The service sets this itself each start because an
// installer may not be able to (the manager keeps it in the service's entry).
void setRestartOnFailure(const wchar_t* name) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) return;
    SC_HANDLE self = OpenServiceW(manager, name, SERVICE_CHANGE_CONFIG | SERVICE_START);
    if (self != nullptr) {
        SC_ACTION actions[] = {{SC_ACTION_RESTART, 10000}, {SC_ACTION_RESTART, 10000}, {SC_ACTION_RESTART, 60000}};
        SERVICE_FAILURE_ACTIONSW failure{};
        failure.dwResetPeriod = 24 * 60 * 60;
        failure.cActions = static_cast<DWORD>(std::size(actions));
        failure.lpsaActions = actions;
        // Best effort: without it the service runs as before, only not restarted.
        (void)ChangeServiceConfig2W(self, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
        SERVICE_FAILURE_ACTIONS_FLAG onErrors{TRUE};
        (void)ChangeServiceConfig2W(self, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onErrors);
        CloseServiceHandle(self);
    }
    CloseServiceHandle(manager);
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
    // Every path of the service is relative to its folder; the manager starts
    // it in the system folder.
    if (!enterExecutableFolder()) {
        s.exitStatus = 1;
        report(SERVICE_STOPPED, ERROR_PATH_NOT_FOUND);
        return;
    }
    setRestartOnFailure(argc > 0 ? argv[0] : L"hostpulse");
    const int status = (*s.serve)();
    s.exitStatus = status;
    if (status == 0) report(SERVICE_STOPPED);
    else report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, static_cast<DWORD>(status));
}

// The image name of the process that started this one ("services.exe" for
// the service manager); none when the system cannot tell.
std::optional<std::wstring> parentImageName() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    std::optional<DWORD> parent;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !parent; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    }
    std::optional<std::wstring> name;
    entry.dwSize = sizeof entry;
    for (BOOL more = parent ? Process32FirstW(snapshot, &entry) : FALSE; more && !name;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == *parent) name = std::wstring(entry.szExeFile);
    }
    CloseHandle(snapshot);
    return name;
}

bool sameIgnoringCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    }
    return true;
}

} // namespace

std::optional<int> runAsService(const std::function<int()>& serve) {
    Service& s = service();
    s.serve = &serve;
    wchar_t name[] = L"hostpulse"; // one service in its own process: the manager ignores the name
    const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    // A process the service manager did not start is a console start. The
    // dispatcher tells so by failing with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT,
    // but Wine's takes 10 s to give up while its manager runs: a process whose
    // parent is known and is not the manager does not ask it.
    if (const auto parent = parentImageName(); parent && !sameIgnoringCase(*parent, L"services.exe")) {
        return std::nullopt;
    }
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
