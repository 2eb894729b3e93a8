#include "os/content_types.hpp"

#include <windows.h>

#include "os/windows/wide.hpp"

namespace hostpulse::os {

// Every key directly under HKEY_CLASSES_ROOT whose name is "." and at least one
// more character, with its "Content Type" string value.
std::vector<std::pair<std::string, std::string>> registeredContentTypes() {
    std::vector<std::pair<std::string, std::string>> out;
    wchar_t name[256]; // registry key names are at most 255 characters
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(std::size(name));
        LSTATUS st = RegEnumKeyExW(HKEY_CLASSES_ROOT, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (st == ERROR_MORE_DATA) continue; // a name too long to be an extension
        if (st != ERROR_SUCCESS) break;      // the end, or the root cannot be read
        if (nameLength < 2 || name[0] != L'.') continue;

        wchar_t value[512];
        DWORD valueSize = sizeof value;
        DWORD type = 0;
        // The type may be filled in even when the call fails: look at the status first.
        st = RegGetValueW(HKEY_CLASSES_ROOT, name, L"Content Type", RRF_RT_REG_SZ, &type, value, &valueSize);
        if (st != ERROR_SUCCESS || type != REG_SZ) continue;
        int chars = static_cast<int>(valueSize / sizeof(wchar_t));
        while (chars > 0 && value[chars - 1] == L'\0') --chars;
        out.emplace_back(windows::narrow(std::wstring_view(name, nameLength)),
                         windows::narrow(std::wstring_view(value, static_cast<std::size_t>(chars))));
    }
    return out;
}

} // namespace hostpulse::os
