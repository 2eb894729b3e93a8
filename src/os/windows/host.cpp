/*
 * Tells the host's name and the name and version of its Windows system, each read afresh from the
 * system on every call. The product name is put together by formWindowsProductName, which asks for
 * registry values through a callback, so this code only supplies the open key and the reading of
 * strings. Text arrives as UTF-16 and is narrowed before it is returned.
 */
#include "os/host.hpp"

#include <windows.h>

#include <cwchar>
#include <optional>

#include "os/windows/wide.hpp"
#include "os/product_name.hpp"

namespace hostpulse::os {
namespace {

// One string value of an open key, read as the size first and then the data
// into size/2 + 1 UTF-16 units; the text ends at the first NUL. A value of a
// non-string type counts as unreadable.
std::optional<std::string> readStringValue(HKEY key, std::string_view name) {
    const std::wstring wideName = windows::widen(name);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    // A stored string may lack its final NUL, so one spare zeroed unit is added: "abc" with its
    // NUL takes 8 bytes and gets 5 units. If the value outgrows this between the two queries, the
    // second one fails and the value counts as unreadable.
    std::wstring text(size / 2 + 1, L'\0');
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    text.resize(std::wcslen(text.c_str()));
    return windows::narrow(text);
}

} // namespace

std::string_view osName() { return "windows"; }

Result<std::string> readHostName() {
    std::wstring name(64, L'\0');
    DWORD size = static_cast<DWORD>(name.size());
    while (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size)) {
        const DWORD error = GetLastError();
        // On ERROR_MORE_DATA, size is what it needs, its NUL included.
        if (error != ERROR_MORE_DATA || size <= name.size()) {
            return Result<std::string>::fail("GetComputerNameExW: " + windows::systemMessage(error));
        }
        // Only a size larger than the current buffer gets here, so each retry has more room and
        // the loop can't repeat the same request.
        name.assign(size, L'\0');
    }
    // On success size leaves out the NUL, so this cuts the buffer to the name itself: 5 units for
    // "web01".
    name.resize(size);
    return Result<std::string>::of(windows::narrow(name));
}

Result<std::string> readPlatformName() {
    HKEY key = nullptr;
    // KEY_WOW64_64KEY makes a 32-bit process read the 64-bit view of the registry, not its
    // redirected copy.
    const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                                         KEY_READ | KEY_WOW64_64KEY, &key);
    if (opened != ERROR_SUCCESS) {
        return Result<std::string>::fail("open registry key SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion: " +
                                         windows::systemMessage(static_cast<unsigned long>(opened)));
    }
    // The callback uses the key during this call, so the key may be closed only afterwards.
    auto name = os::formWindowsProductName([key](std::string_view value) { return readStringValue(key, value); });
    RegCloseKey(key);
    return name;
}

Result<std::string> readPlatformVersion() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    static_assert(sizeof(OSVERSIONINFOEXW) == 284);
    // RtlGetVersion, unlike GetVersionEx, reports the real version whatever the manifest says.
    const FARPROC proc = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    if (proc == nullptr) return Result<std::string>::fail("RtlGetVersion: " + windows::systemMessage(GetLastError()));
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(proc));
    OSVERSIONINFOEXW info{};
    // The size tells the system which form of the structure it is to fill, so it must be set
    // before the call.
    info.dwOSVersionInfoSize = sizeof info;
    const LONG status = rtlGetVersion(&info);
    if (status != 0) {
        return Result<std::string>::fail("RtlGetVersion failed with status " + std::to_string(status));
    }
    // The build number appears twice: version 10.0 with build 19045 gives "10.0.19045 Build
    // 19045".
    return Result<std::string>::of(std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) +
                                   "." + std::to_string(info.dwBuildNumber) + " Build " +
                                   std::to_string(info.dwBuildNumber));
}

} // namespace hostpulse::os
