#include "os/shared_library.hpp"

#include <dlfcn.h>

namespace hostpulse::os {

struct SharedLibrary {
    void* handle = nullptr;
};

void SharedLibraryCloser::operator()(SharedLibrary* library) const {
    if (library == nullptr) return;
    dlclose(library->handle);
    delete library;
}

Result<SharedLibraryHandle> openSharedLibrary(const std::string& path) {
    // Every symbol bound now, so a broken library fails here rather than at a
    // later call; local, so its symbols never stand in for anyone else's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return Failure{"cannot load " + path + ": " + (why != nullptr ? why : "unknown error")};
    }
    return Result<SharedLibraryHandle>::of(SharedLibraryHandle(new SharedLibrary{handle}));
}

AnyFunction findFunction(SharedLibrary& library, const char* name) {
    return reinterpret_cast<AnyFunction>(dlsym(library.handle, name));
}

} // namespace hostpulse::os
