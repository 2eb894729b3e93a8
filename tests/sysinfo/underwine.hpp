#pragma once
// Whether this test process is a Windows program running under Wine, whose
// fresh prefixes have known, fixed answers.
#ifdef _WIN32
#include <windows.h>
#endif

namespace hostpulse::test {

inline bool underWine() {
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

} // namespace hostpulse::test
