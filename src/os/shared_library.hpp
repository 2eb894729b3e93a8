#pragma once
// A shared library loaded at run time and the functions looked up in it by
// name: the small layer under bindings that have no SDK at build time.
#include <memory>
#include <string>

#include "base/result.hpp"

namespace hostpulse::os {

// An exported function's address before it is given its real type.
using AnyFunction = void (*)();

// A loaded library; closing it unloads it once nothing else holds it.
struct SharedLibrary;
struct SharedLibraryCloser {
    void operator()(SharedLibrary* library) const;
};
using SharedLibraryHandle = std::unique_ptr<SharedLibrary, SharedLibraryCloser>;

// Loads a library, binding every symbol at once. Linux: a path with a "/" is
// that file, a bare name goes through the dynamic loader's search. Windows:
// only a full path is accepted, and the library's own dependencies come from
// its folder and the system directory, never the working directory or PATH.
// The error says what was asked for and why it failed.
Result<SharedLibraryHandle> openSharedLibrary(const std::string& path);

// The exported function `name`, or null when the library has none.
AnyFunction findFunction(SharedLibrary& library, const char* name);

} // namespace hostpulse::os
