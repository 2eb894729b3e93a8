#include "os/shared_library.hpp"

#include <windows.h>

#include "os/windows/wide.hpp"

namespace hostpulse::os {
namespace {

// "C:\..." or "\\server\share\..." (also "\\?\..."): a path the loader takes
// as it is, with no search through other folders.
bool isFullPath(std::wstring_view path) {
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (path.size() >= 3 && path[1] == L':' && separator(path[2])) {
        const wchar_t drive = path[0];
        return (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
    }
    return path.size() >= 3 && separator(path[0]) && separator(path[1]);
}

} // namespace

struct SharedLibrary {
    HMODULE module = nullptr;
};

void SharedLibraryCloser::operator()(SharedLibrary* library) const {
    if (library == nullptr) return;
    FreeLibrary(library->module);
    delete library;
}

Result<SharedLibraryHandle> openSharedLibrary(const std::string& path) {
    const std::wstring wide = windows::widen(path);
    // A bare or relative name would go through the search order, working
    // directory and PATH included: that is how a planted DLL gets loaded.
    if (!isFullPath(wide)) return Failure{"cannot load " + path + ": not a full path"};
    // No error box for a missing or broken file: a service has nobody to close it.
    DWORD previousMode = 0;
    const bool modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
    // The library's own dependencies come from its folder and System32 only.
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    const DWORD error = GetLastError();
    if (modeSet) SetThreadErrorMode(previousMode, nullptr);
    if (module == nullptr) return Failure{"cannot load " + path + ": " + windows::systemMessage(error)};
    return Result<SharedLibraryHandle>::of(SharedLibraryHandle(new SharedLibrary{module}));
}

AnyFunction findFunction(SharedLibrary& library, const char* name) {
    return reinterpret_cast<AnyFunction>(GetProcAddress(library.module, name));
}

} // namespace hostpulse::os
