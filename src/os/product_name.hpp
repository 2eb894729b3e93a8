#pragma once
// The Windows product name as shown to users, formed from the values of the
// registry key HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion. Kept free of
// the OS so its rules hold, and are tested, on every build.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace hostpulse::os {

// Reads one string value of the key; nothing when it cannot be read.
using RegistryValueReader = std::function<std::optional<std::string>(std::string_view valueName)>;

// "ProductName"; its first "Windows 10" becomes "Windows 11" when
// "CurrentBuildNumber" is a decimal integer of at least 22000 (Windows 11 still
// calls itself Windows 10 there); "Microsoft " in front unless it starts with
// "Microsoft"; then " " + "CSDVersion" when that can be read, even empty.
// Fails only when "ProductName" cannot be read.
Result<std::string> formWindowsProductName(const RegistryValueReader& read);

} // namespace hostpulse::os
