/*
 * Makes the running executable's folder the process's working directory, so that relative paths
 * used afterwards resolve beside the program.
 */
#include "os/executable_folder.hpp"

#include <windows.h>

#include <string>

#include "os/windows/wide.hpp"

namespace hostpulse::os {

Status enterExecutableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return Status::fail("the executable's path: " + windows::systemMessage(GetLastError()));
        // A result that fills the buffer means the path was cut, so only a smaller one is
        // accepted: 260 units returned for 260 given leads to a retry with 520.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return Status::fail("the executable's path has no folder");
    path.resize(slash == 2 && path[1] == L':' ? 3 : slash); // keep the root's "C:\"
    if (!SetCurrentDirectoryW(path.c_str()))
        return Status::fail("enter the executable's folder: " + windows::systemMessage(GetLastError()));
    return Status::ok();
}

} // namespace hostpulse::os
