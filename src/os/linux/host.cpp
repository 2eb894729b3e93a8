#include "os/host.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "os/os_release.hpp"
#include "os/linux/read_file.hpp"

namespace hostpulse::os {

std::string_view osName() { return "linux"; }

Result<std::string> readHostName() {
    char name[256] = {}; // HOST_NAME_MAX is 64; room to spare, and a NUL is kept
    if (gethostname(name, sizeof name - 1) != 0) {
        return Result<std::string>::fail(std::string("gethostname: ") + std::generic_category().message(errno));
    }
    std::string host(name);
    host.resize(host.find('.') == std::string::npos ? host.size() : host.find('.'));
    return Result<std::string>::of(std::move(host));
}

Result<std::string> readPlatformName() {
    // The first file that exists is the only one read; "Linux" is the format's
    // own default for a missing PRETTY_NAME.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        const auto text = posix::readWholeFile(path);
        if (!text) continue;
        return Result<std::string>::of(findOsReleaseValue(*text, "PRETTY_NAME").value_or("Linux"));
    }
    return Result<std::string>::of("Linux");
}

Result<std::string> readPlatformVersion() {
    struct utsname u {};
    if (uname(&u) != 0)
        return Result<std::string>::fail(std::string("uname: ") + std::generic_category().message(errno));
    return Result<std::string>::of(u.release);
}

} // namespace hostpulse::os
