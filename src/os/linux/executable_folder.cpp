/*
 * Finds the running executable through /proc/self/exe and makes its folder the working directory,
 * on which relative paths then depend.
 */
#include "os/executable_folder.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <string>

namespace hostpulse::os {

Status enterExecutableFolder() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long target without an error, so a completely filled buffer counts as too
    // long.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) {
        return Status::fail(std::string("the executable's path: ") +
                            (n < 0 ? std::generic_category().message(errno) : std::string("too long")));
    }
    path.resize(static_cast<std::size_t>(n));
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return Status::fail("the executable's path has no folder");
    // "/opt/app/run" becomes "/opt/app", while "/run" keeps its slash and becomes "/".
    path.resize(slash == 0 ? 1 : slash);
    if (chdir(path.c_str()) != 0)
        return Status::fail("enter the executable's folder: " + std::string(std::generic_category().message(errno)));
    return Status::ok();
}

} // namespace hostpulse::os
