#include "os/nvidia_places.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "os/windows/wide.hpp"

namespace hostpulse::os::nvidia {

std::vector<std::string> defaultLibraryPlaces() {
    std::vector<std::string> places;
    // Current drivers put nvml.dll in System32.
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        places.push_back(windows::narrow(std::wstring(system, length) + L"\\nvml.dll"));
    // Older ones keep it in their own folder under the 64-bit Program Files,
    // asked of the shell rather than of an environment variable anyone
    // starting the service could set.
    PWSTR programFiles = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFilesX64, KF_FLAG_DEFAULT, nullptr, &programFiles))) {
        places.push_back(windows::narrow(std::wstring(programFiles) + L"\\NVIDIA Corporation\\NVSMI\\nvml.dll"));
    }
    CoTaskMemFree(programFiles);
    return places;
}

} // namespace hostpulse::os::nvidia
