/*
 * Stops a Windows service by name, then waits until no other process runs this process's own
 * program file, all against one deadline. stopServiceAndWait fixes the deadline and finds its own
 * path, stopService polls the service manager until the service is reported stopped, and
 * processesRunning then collects the handles to wait on. The processes are listed only after the
 * stop, because a service can be reported stopped while its process is still ending.
 */
#include "os/service_stop.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "os/windows/handle.hpp"
#include "os/windows/wide.hpp"

namespace hostpulse::os {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPoll = std::chrono::milliseconds(100);

// A handle of the service manager's, closed once.
struct ServiceHandle {
    SC_HANDLE h = nullptr;
    explicit ServiceHandle(SC_HANDLE x) : h(x) {}
    ~ServiceHandle() {
        if (h != nullptr) CloseServiceHandle(h);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
};

std::string lastError() { return windows::systemMessage(GetLastError()); }

// Clamps at 0, since a negative count cast to DWORD would become a huge wait: -5 would turn into
// 4294967291 ms. With 0 the wait only tests whether the process has ended.
DWORD millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

// Until the manager reports `name` stopped, asking it to stop once it takes
// the request (not while it is still starting).
Status stopService(const std::string& name, Clock::time_point deadline) {
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (manager.h == nullptr) return Status::fail("open the service manager: " + lastError());
    const ServiceHandle service(
        OpenServiceW(manager.h, windows::widen(name).c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (service.h == nullptr) {
        // A service that isn't installed has nothing to stop, so the caller still goes on to the
        // process check.
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return Status::ok();
        return Status::fail("open the service " + name + ": " + lastError());
    }
    // Set only once a request was accepted: a refusal because the service is inactive or can't
    // take the control just now leaves it false, and the next round may ask again.
    bool asked = false;
    for (;;) {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (!QueryServiceStatusEx(service.h, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                                  &needed)) {
            return Status::fail("query the service " + name + ": " + lastError());
        }
        const DWORD state = status.dwCurrentState;
        if (state == SERVICE_STOPPED) return Status::ok();
        if (!asked && state != SERVICE_START_PENDING && state != SERVICE_STOP_PENDING) {
            SERVICE_STATUS after{};
            if (ControlService(service.h, SERVICE_CONTROL_STOP, &after) != 0) {
                asked = true;
            } else if (const DWORD error = GetLastError();
                       error != ERROR_SERVICE_NOT_ACTIVE && error != ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
                return Status::fail("stop the service " + name + ": " + windows::systemMessage(error));
            }
        }
        // Checked after the query and the request, so even a limit of 0 gets one look at the state
        // and, where the state allows, one stop request.
        if (Clock::now() >= deadline) {
            return Status::fail("the service " + name + " has not stopped in time (state " + std::to_string(state) +
                                ")");
        }
        std::this_thread::sleep_for(kPoll);
    }
}

// This process's program file, as the system names it.
Result<std::wstring> ownProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return Result<std::wstring>::fail("GetModuleFileName: " + lastError());
        // A cut path returns the full buffer size, so only a smaller n proves that it fit;
        // otherwise 260 characters grow to 520, then 1040.
        if (n < path.size()) {
            path.resize(n);
            return Result<std::wstring>::of(std::move(path));
        }
        path.resize(path.size() * 2);
    }
}

// Compares ignoring case (the TRUE), by code unit and not by locale; the lengths are passed
// because a view need not end in a NUL.
bool sameText(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

struct RunningProcess {
    DWORD pid = 0;
    windows::Handle handle; // SYNCHRONIZE: to wait for its end
};

// The other processes whose program is the file `program`. A process that
// ends meanwhile, or that this one may not look at, is left out.
Result<std::vector<RunningProcess>> processesRunning(const std::wstring& program) {
    using R = Result<std::vector<RunningProcess>>;
    const windows::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return R::fail("list the processes: " + lastError());
    const std::wstring_view fileName = std::wstring_view(program).substr(program.find_last_of(L'\\') + 1);
    std::vector<RunningProcess> found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.h, &entry); more != 0; more = Process32NextW(snapshot.h, &entry)) {
        // The snapshot gives only file names here, so this cheap test comes first and the full
        // path decides below. This process must be skipped, or it would wait for its own end until
        // the deadline.
        if (entry.th32ProcessID == GetCurrentProcessId() || !sameText(entry.szExeFile, fileName)) continue;
        windows::Handle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        if (!process.valid()) continue;
        std::wstring image(32768, L'\0');
        auto size = static_cast<DWORD>(image.size());
        if (QueryFullProcessImageNameW(process.h, 0, image.data(), &size) == 0) continue;
        image.resize(size);
        if (sameText(image, program)) found.push_back({entry.th32ProcessID, std::move(process)});
    }
    return R::of(std::move(found));
}

} // namespace

Status stopServiceAndWait(const std::string& name, std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    HOSTPULSE_TRY_ASSIGN(const std::wstring program, ownProgram());
    HOSTPULSE_TRY(stopService(name, deadline));
    HOSTPULSE_TRY_ASSIGN(std::vector<RunningProcess> running, processesRunning(program));
    for (RunningProcess& p : running) {
        // The deadline is shared, not renewed per process: with a 10000 ms limit and 4000 ms spent
        // on the stop, about 6000 ms remain for all the waits together.
        if (WaitForSingleObject(p.handle.h, millisecondsLeft(deadline)) != WAIT_OBJECT_0) {
            return Status::fail(windows::narrow(program) + " still runs (process " + std::to_string(p.pid) +
                                ") after " + std::to_string(limit.count()) + " ms");
        }
    }
    return Status::ok();
}

} // namespace hostpulse::os
