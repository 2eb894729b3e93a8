#pragma once
// Text at the Windows API boundary: UTF-8 inside the service, UTF-16 outside.
// Internal to the platform layer.
#include <string>
#include <string_view>

namespace hostpulse::os::windows {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring widen(std::string_view utf8);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// The system's text for an error code (GetLastError, a WIN32 status or an
// HRESULT), without its line break; "winapi error #N" when it has none.
std::string systemMessage(unsigned long code);

} // namespace hostpulse::os::windows
