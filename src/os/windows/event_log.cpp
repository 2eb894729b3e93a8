#include "os/event_log.hpp"

#include <windows.h>

#include <mutex>
#include <string>

#include "os/windows/wide.hpp"

namespace hostpulse::os {
namespace {

// The source's handle, registered once; the process keeps it to its end.
HANDLE eventSource(DWORD& error) {
    static std::once_flag once;
    static HANDLE source = nullptr;
    static DWORD registerError = 0;
    std::call_once(once, [] {
        source = RegisterEventSourceW(nullptr, L"hostpulse");
        if (source == nullptr) registerError = GetLastError();
    });
    error = registerError;
    return source;
}

WORD eventType(EventKind kind) {
    switch (kind) {
    case EventKind::Warning: return EVENTLOG_WARNING_TYPE;
    case EventKind::Error: return EVENTLOG_ERROR_TYPE;
    case EventKind::Information: break;
    }
    return EVENTLOG_INFORMATION_TYPE;
}

} // namespace

Status reportEvent(EventKind kind, std::string_view text) {
    DWORD error = 0;
    HANDLE source = eventSource(error);
    if (source == nullptr) return Status::fail("RegisterEventSource: " + windows::systemMessage(error));
    const std::wstring wide = windows::widen(text);
    LPCWSTR strings[] = {wide.c_str()};
    // Event id 1: one message of our own text (no message file is registered).
    if (!ReportEventW(source, eventType(kind), 0, 1, nullptr, 1, 0, strings, nullptr)) {
        return Status::fail("ReportEvent: " + windows::systemMessage(GetLastError()));
    }
    return Status::ok();
}

} // namespace hostpulse::os
