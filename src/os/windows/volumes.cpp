// Fixed drives by letter, with their space and file system.
#include "os/volumes.hpp"

#include <windows.h>

#include "os/windows/handle.hpp"
#include "os/windows/wide.hpp"

namespace hostpulse::os {
namespace {

// "NTFS", or empty when the volume does not say. Asked through a handle to the
// root folder: Wine's GetVolumeInformationW prints a line of its own for every
// call on a drive whose device it cannot read (Z:).
std::string fileSystemOf(const std::wstring& root) {
    // Access 0: the file system's name needs no rights on the folder.
    windows::Handle folder(CreateFileW(root.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    wchar_t name[MAX_PATH + 1] = {};
    if (!folder.valid() || !GetVolumeInformationByHandleW(folder.h, nullptr, 0, nullptr, nullptr, nullptr, name,
                                                          static_cast<DWORD>(std::size(name)))) {
        return {}; // the space is known all the same
    }
    return windows::narrow(name);
}

} // namespace

Status readVolumes(std::vector<VolumeSpace>& out) {
    // "C:\<NUL>D:\<NUL><NUL>"; the length needed is asked first.
    std::wstring roots(128, L'\0');
    DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(roots.size()), roots.data());
    if (length > roots.size()) {
        roots.assign(length, L'\0');
        length = GetLogicalDriveStringsW(static_cast<DWORD>(roots.size()), roots.data());
    }
    if (length == 0 || length > roots.size()) {
        return Status::fail("GetLogicalDriveStringsW: " + windows::systemMessage(GetLastError()));
    }
    out.clear();
    for (std::size_t start = 0; start < length;) {
        const std::size_t end = roots.find(L'\0', start);
        const std::wstring root = roots.substr(start, end - start);
        start = end + 1;
        if (root.empty() || GetDriveTypeW(root.c_str()) != DRIVE_FIXED) continue;
        ULARGE_INTEGER availableToCaller{}, total{}, totalFree{};
        if (!GetDiskFreeSpaceExW(root.c_str(), &availableToCaller, &total, &totalFree)) continue;
        out.push_back(VolumeSpace{windows::narrow(root), fileSystemOf(root), total.QuadPart, totalFree.QuadPart,
                                  availableToCaller.QuadPart});
    }
    return Status::ok();
}

} // namespace hostpulse::os
